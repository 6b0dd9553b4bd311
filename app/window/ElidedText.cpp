/*
 * Fits texts to a width in pixels and leaves the stored text whole. The label cuts its caption
 * anew at each paint, so a resize or new caption needs no extra step. QuotedAround() instead grows
 * a range of characters and measures each candidate complete with its quotes and ellipses.
 */
#include "app/window/ElidedText.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>

namespace win {

namespace {
const QChar kEllipsis(0x2026);
const QChar kQuote(u'"');
}  // namespace

QString MiddleElidedLabel::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void MiddleElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                          ShownText(), foregroundRole());
}

QString QuotedAround(const QString& text, qsizetype index, const QFontMetrics& metrics, int width) {
    const QString whole = kQuote + text + kQuote;
    if (metrics.horizontalAdvance(whole) <= width) return whole;
    const qsizetype n = text.size();
    // An index of n gives the empty window [n, n), which can then grow only to the left.
    index = std::clamp<qsizetype>(index, 0, n);
    // The window [lo, hi) always holds the character at index (none after the end).
    qsizetype lo = index, hi = std::min(index + 1, n);
    auto shown = [&](qsizetype l, qsizetype h) {
        QString s(kQuote);
        if (l > 0) s += kEllipsis;
        s += QStringView(text).mid(l, h - l);
        if (h < n) s += kEllipsis;
        return s + kQuote;
    };
    // Grow one character at a time, after and before in turn, while it fits.
    for (bool grew = true; grew;) {
        // For "abcdefgh" and index 4 the window goes from "e" to "ef", then "def". A side that no
        // longer fits does not stop the other.
        grew = false;
        if (hi < n && metrics.horizontalAdvance(shown(lo, hi + 1)) <= width) {
            ++hi;
            grew = true;
        }
        if (lo > 0 && metrics.horizontalAdvance(shown(lo - 1, hi)) <= width) {
            --lo;
            grew = true;
        }
    }
    // The starting window is returned even when it is wider than width.
    return shown(lo, hi);
}

// The conversion escapes markup characters, so a "<" in the text shows as itself.
QString WrappedToolTip(const QString& text) { return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal); }

}  // namespace win
