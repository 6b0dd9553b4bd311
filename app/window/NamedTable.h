// A table named on the command line, chosen in the window.
#pragma once

#include <string>

class TForm1;

// Chooses the table in form as the file dialog chooses it (L1 shows its
// absolute path without the extension). table: the parameter in the path
// form (plat::ArgumentPath), an existing .dbf file.
void ChooseNamedTable(TForm1& form, const std::string& table);
