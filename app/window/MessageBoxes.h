// The window's modal message boxes. A test sets BoxHook so that no box
// blocks: the hook then gets every box instead of the operator.
#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace win {

enum class BoxKind { Error, Warning, Question };
enum class Answer { Yes, No, Cancel };

// Gets the kind and the text of a box; its result answers a question (true
// for Yes) and is ignored for the other kinds. Empty: the real modal boxes.
using BoxHandler = std::function<bool(BoxKind kind, const QString& text)>;
extern BoxHandler BoxHook;
// Gets the text of a question with three answers and answers it. Empty: the
// real modal box (or, with BoxHook set, BoxHook's Yes or No).
using ChoiceHandler = std::function<Answer(const QString& text)>;
extern ChoiceHandler ChoiceHook;

// The critical box with the error's message and an OK button.
void ShowErrorBox(const QString& text);
// A warning box with an OK button.
void ShowWarningBox(const QString& text);
// The warning box with Yes and No, Yes the default. True for Yes.
bool AskYesNoBox(const QString& text);
// The warning box with Yes, No and Cancel, Yes the default; Esc and closing
// the box answer Cancel.
Answer AskYesNoCancelBox(const QString& text);

}  // namespace win
