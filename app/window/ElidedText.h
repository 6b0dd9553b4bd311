// Texts that are longer than the room a control has: a label that shows its
// caption cut in the middle, and the part of a field's text around a chosen
// character. Both mark each cut with an ellipsis; the caller puts the whole
// text in a tooltip.
#pragma once

#include <QLabel>
#include <QString>

class QFontMetrics;

namespace win {

// A fixed-size label: text() is the whole caption; what is painted is the
// caption cut in the middle when it does not fit the label's width.
class MiddleElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The text as painted.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// text between two double quotes when that fits in width; else the part of
// text around position index (from 0; text.size() for the place after the
// end), as wide as fits, with an ellipsis where it is cut, between quotes.
// The character at index is always kept.
QString QuotedAround(const QString& text, qsizetype index, const QFontMetrics& metrics, int width);

// The whole text for a tooltip, wrapped at blanks by the toolkit (a plain
// tooltip of a long memo would run off the screen in one line).
QString WrappedToolTip(const QString& text);

}  // namespace win
