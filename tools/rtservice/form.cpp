/*
 * Splits a form body at "&" and each piece at its first "=", and only then decodes names and
 * values. That order lets an encoded "%26" or "%3D" become part of a value instead of acting as a
 * separator. Repeated names are all kept, and a lookup scans from the front.
 */
#include "rtservice/form.h"

namespace qdx::rtservice {

namespace {

int lf_hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string gf_percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size()) {
            const int hi = lf_hexDigit(text[i + 1]);
            const int lo = lf_hexDigit(text[i + 2]);
            if (hi < 0 || lo < 0) {
                // Only the "%" is copied and the next two characters are still read on their own,
                // so "%%41" gives "%A".
                out += c;
            } else {
                // For "%41" this is 4 * 16 + 1 = 65, "A"; the loop's own step passes the "%".
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
            }
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<FormField> gf_parseForm(std::string_view body) {
    std::vector<FormField> fields;
    std::size_t start = 0;
    // The last piece sets start to size + 1, which ends the loop; an empty body gives one empty
    // piece and no fields.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view piece = body.substr(start, end - start);
        if (!piece.empty()) {
            const std::size_t eq = piece.find('=');
            if (eq == std::string_view::npos) {
                fields.push_back({gf_percentDecode(piece), {}});
            } else {
                fields.push_back({gf_percentDecode(piece.substr(0, eq)), gf_percentDecode(piece.substr(eq + 1))});
            }
        }
        start = end + 1;
    }
    return fields;
}

std::optional<std::string> gf_formValue(const std::vector<FormField>& fields, std::string_view name) {
    for (const auto& f : fields) {
        if (f.name == name) return f.value;
    }
    return std::nullopt;
}

}  // namespace qdx::rtservice
