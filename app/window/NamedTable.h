// A table named on the command line, chosen in the window.
#pragma once

#include <string>

#include <QString>

class TForm1;

// Chooses the table in form as the file dialog chooses it (L1 shows its
// absolute path without the extension). table: the parameter's bytes, an
// existing .dbf file; given: the toolkit's reading of that parameter.
void ChooseNamedTable(TForm1& form, const std::string& table, const QString& given);
