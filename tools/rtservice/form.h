#pragma once
// Form bodies as a web server reads them: name=value pairs joined by "&".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qdx::rtservice {

struct FormField {
    std::string name;
    std::string value;
    bool operator==(const FormField&) const = default;
};

// "%41" becomes "A" and "+" a blank; a "%" that is not followed by two hexadecimal
// digits stays as it is.
std::string gf_percentDecode(std::string_view text);

// Every pair in the order sent, names and values decoded. An empty piece ("a=1&&b=2")
// is skipped; a piece without "=" is a field with an empty value.
std::vector<FormField> gf_parseForm(std::string_view body);

// The first field of that name.
std::optional<std::string> gf_formValue(const std::vector<FormField>& fields, std::string_view name);

}  // namespace qdx::rtservice
