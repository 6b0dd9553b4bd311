// An error raised by the window itself; its message is Windows 1251.
#pragma once

#include <stdexcept>
#include <string>

namespace win {

class WindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace win
