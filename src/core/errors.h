#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qdx {

// An error meant for the user; its message is "{code}: {text}".
class UserErrorException : public std::runtime_error {
public:
    UserErrorException(int code, std::string_view text)
        : std::runtime_error(fmt::format("{}: {}", code, text)), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

}  // namespace qdx
