#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qdx {

// An error meant for the user; its message is "{code}: {text}". The codes in use:
//   41            the program is not run from its own folder
//   42            an add-on folder setting points to the simulator's stock airports
//   48, 49        no livery folder / no add-on airport folder setting is set
//   51..53, 533, 999  the scanned livery catalogue is missing, malformed or empty
//   54            the livery catalogue cannot be written
//   60, 61        the registration database cannot be read or has an empty attribute
//   65, 94        an airport stand file lacks its altitude or repeats a stand
//   71, 73        the user aircraft is unsuitable (no atc_model, no aircraft selected)
//   77, 151, 153  the simulator's install folder or version cannot be settled
//   78, 95        a wrong simulator or SimConnect version connected
//   81            the simulator refused to create too many liveries
//   88            the RealTraffic airport table cannot be read
//   243           a livery folder setting names a folder that does not exist
//   402, 404, 405 RealTraffic refused the licence or a second session
//   899..901      no, conflicting or unreadable RealTraffic licence
class UserErrorException : public std::runtime_error {
public:
    UserErrorException(int code, std::string_view text)
        : std::runtime_error(fmt::format("{}: {}", code, text)), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

}  // namespace qdx
