// The manual stays true to the program: every error number the sources give the user-error
// exception, every label and button of the options band, every exit reason and every
// "see Manual N.N" of a message has its paragraph in the text of the built docs/Manual.pdf,
// and the manual holds the picture of the window as the program draws it.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/option_controls.h"
#include "app/window_bands.h"
#include "core/screen_types.h"
#include "core/stop.h"
#include "core/window_state.h"
#include "support/test_support.h"
#include "support/xvfb_display.h"  // runProgram

namespace qdx {
namespace {

namespace fs = std::filesystem;

// The chapters of the manual that the checks read, by their numbers.
constexpr int optionsChapter = 4;
constexpr int exitsChapter = 9;

std::string lf_replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// pdftotext's text with ligatures and the typographic hyphens spelled out and every run of
// blanks and line ends made one blank, so that a label broken over two lines still reads whole.
std::string lf_normalise(std::string text) {
    const std::pair<const char*, const char*> spellings[] = {
        {"\xEF\xAC\x80", "ff"}, {"\xEF\xAC\x81", "fi"}, {"\xEF\xAC\x82", "fl"}, {"\xEF\xAC\x83", "ffi"},
        {"\xEF\xAC\x84", "ffl"}, {"\xE2\x80\x90", "-"}, {"\xE2\x80\x91", "-"}, {"\xE2\x88\x92", "-"},
        {"\xC2\xAD", "-"},       {"\xE2\x80\x99", "'"}, {"\x0C", " "},
    };
    for (const auto& [from, to] : spellings) text = lf_replaceAll(std::move(text), from, to);
    std::string out;
    out.reserve(text.size());
    bool blank = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// The words of a text: runs holding a letter or a digit.
int lf_words(const std::string& text) {
    std::istringstream in(text);
    int n = 0;
    for (std::string w; in >> w;)
        n += std::any_of(w.begin(), w.end(), [](unsigned char c) { return std::isalnum(c) != 0; }) ? 1 : 0;
    return n;
}

class ManualText {
public:
    static const ManualText& get() {
        static const ManualText text;
        return text;
    }
    bool ok() const { return error_.empty() && !text_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& text() const { return text_; }

    // The text of a chapter: from its heading "N. Title" to the next chapter's heading (the
    // contents at the end of the manual come after every chapter, so the first heading counts).
    std::string chapter(int number) const {
        const std::regex start(" " + std::to_string(number) + R"(\. [A-Z])");
        const std::regex next(" " + std::to_string(number + 1) + R"(\. [A-Z])");
        std::smatch m;
        if (!std::regex_search(text_, m, start)) return {};
        const auto from = static_cast<std::size_t>(m.position(0));
        std::smatch e;
        const std::string rest = text_.substr(from + 1);
        if (!std::regex_search(rest, e, next)) return rest;
        return rest.substr(0, static_cast<std::size_t>(e.position(0)));
    }

private:
    ManualText() {
        const fs::path pdf = VLMR_MANUAL_PDF;
        if (!fs::exists(pdf)) {
            error_ = pdf.string() + " was not built (groff and poppler-utils come from scripts/setup)";
            return;
        }
        const auto txt = dir_ / "manual.txt";
        if (test::runProgram({"pdftotext", "-enc", "UTF-8", pdf.string(), txt.string()}) != 0) {
            error_ = "pdftotext could not read " + pdf.string();
            return;
        }
        text_ = " " + lf_normalise(test::readFile(txt));
    }
    test::TempDir dir_;
    std::string text_;
    std::string error_;
};

#define VLMR_MANUAL_OR_FAIL(name)                          \
    const ManualText& name = ManualText::get();            \
    ASSERT_TRUE(name.ok()) << name.error()

// ---------------------------------------------------------------- error numbers in the sources

struct RaisedErrors {
    std::set<int> numbers;
    std::vector<std::string> unresolved;  // "file: argument" where no number could be told
};

std::string lf_slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every number given to UserErrorException in the sources below `root`: a literal, a
// variable whose values are the case labels of the switch on it just before the throw, or a
// named integer constant ("constexpr int name = 54;" anywhere below root).
RaisedErrors lf_raisedErrors(const fs::path& root) {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) files[entry.path()] = lf_slurp(entry.path());
    }
    const std::regex call(R"(UserErrorException\s*\(\s*([A-Za-z_][A-Za-z0-9_:]*|[0-9]+)\s*,)");
    const std::regex caseLabel(R"(case\s+([0-9]+)\s*:)");
    RaisedErrors out;
    for (const auto& [path, text] : files) {
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
            const std::string arg = (*it)[1];
            if (std::isdigit(static_cast<unsigned char>(arg[0]))) {
                out.numbers.insert(std::stoi(arg));
                continue;
            }
            const std::string name = arg.substr(arg.rfind(':') == std::string::npos ? 0 : arg.rfind(':') + 1);
            const auto at = static_cast<std::size_t>(it->position(0));
            const auto from = at > 1500 ? at - 1500 : 0;
            const std::string before = text.substr(from, at - from);
            // A variable switched on just before the throw: the codes are its case labels.
            std::smatch sw;
            if (std::regex_search(before, sw, std::regex(R"(switch\s*\(\s*)" + name + R"(\s*\))"))) {
                const std::string cases = before.substr(static_cast<std::size_t>(sw.position(0)));
                std::set<int> labels;
                for (std::sregex_iterator c(cases.begin(), cases.end(), caseLabel), cend; c != cend; ++c)
                    labels.insert(std::stoi((*c)[1]));
                if (!labels.empty()) {
                    out.numbers.insert(labels.begin(), labels.end());
                    continue;
                }
            }
            // A named integer constant anywhere below the root.
            const std::regex constant(R"(constexpr\s+[a-z_:0-9]*int[a-z_0-9]*\s+)" + name +
                                      R"(\s*(=|\{)\s*([0-9]+))");
            std::optional<int> value;
            for (const auto& [other, otherText] : files) {
                std::smatch m;
                if (std::regex_search(otherText, m, constant)) value = std::stoi(m[2]);
            }
            if (value) {
                out.numbers.insert(*value);
            } else {
                out.unresolved.push_back(fs::relative(path, root).string() + ": " + arg);
            }
        }
    }
    return out;
}

TEST(ManualSourceScan, FindsLiteralsNamedConstantsAndSwitchedCodes) {
    test::TempDir dir;
    test::writeFile(dir / "a.cpp",
                    "class UserErrorException { UserErrorException(int code, std::string_view text); };\n"
                    "void f() { throw UserErrorException(12, \"literal\"); }\n"
                    "void g() { throw UserErrorException(\n        345, fmt::format(\"{}\", 1)); }\n"
                    "void h(int status) {\n  switch (status) {\n    case 56: break;\n    case 57: break;\n  }\n"
                    "  throw UserErrorException(status, text);\n}\n"
                    "void k() { throw UserErrorException(ns::tooMany, \"named\"); }\n");
    std::filesystem::create_directories(dir / "sub");
    // A constant of another type and name-sake is no error code.
    test::writeFile(dir / "sub" / "b.h",
                    "inline constexpr int tooMany = 81;\ninline constexpr Rect status{0, 28, 880, 112};\n");
    const auto found = lf_raisedErrors(dir.path());
    EXPECT_EQ(found.numbers, (std::set<int>{12, 56, 57, 81, 345}));
    EXPECT_TRUE(found.unresolved.empty());

    test::writeFile(dir / "c.cpp", "void m(int code) { throw UserErrorException(code, \"from elsewhere\"); }\n");
    const auto again = lf_raisedErrors(dir.path());
    ASSERT_EQ(again.unresolved.size(), 1U);
    EXPECT_EQ(again.unresolved[0], "c.cpp: code");
}

TEST(Manual, EveryErrorNumberTheSourcesRaiseHasItsParagraph) {
    VLMR_MANUAL_OR_FAIL(manual);
    const auto raised = lf_raisedErrors(VLMR_SOURCE_DIR);
    for (const auto& u : raised.unresolved) ADD_FAILURE() << "cannot tell the error number given in " << u;
    ASSERT_FALSE(raised.numbers.empty());
    const std::string& text = manual.text();
    const std::regex anyError(R"(Error [0-9]+:|\s[0-9]+\. [A-Z][a-z])");
    for (int n : raised.numbers) {
        const std::string heading = "Error " + std::to_string(n) + ":";
        const auto first = text.find(heading);
        if (first == std::string::npos) {
            ADD_FAILURE() << "error " << n << " is raised in the sources but has no paragraph in the manual";
            continue;
        }
        EXPECT_EQ(text.find(heading, first + 1), std::string::npos) << "error " << n << " has two paragraphs";
        // Its paragraph: up to the next error or chapter.
        const std::string rest = text.substr(first + heading.size());
        std::smatch m;
        const std::string paragraph =
            std::regex_search(rest, m, anyError) ? rest.substr(0, static_cast<std::size_t>(m.position(0))) : rest;
        EXPECT_GE(lf_words(paragraph), 20) << "the paragraph of error " << n << " is too short: " << paragraph;
    }
}

// ---------------------------------------------------------------- the options band

class RecordingPainter final : public Painter {
public:
    void fillRect(const Rect&, Rgb) override {}
    void line(Point, Point, Rgb) override {}
    bool text(int, int, std::string_view utf8, Rgb) override {
        texts.emplace_back(utf8);
        return true;
    }
    std::vector<std::string> texts;
};

std::string lf_trim(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    return text;
}

// The labels the options band paints and the captions of its buttons, as the window shows
// them with every setting at its default.
std::vector<std::string> lf_optionLabels() {
    RecordingPainter painter;
    lf_paintOptionLabels(painter);
    std::vector<std::string> labels;
    for (auto& t : painter.texts) labels.push_back(lf_trim(t));
    for (const auto& row : gf_optionControlRows())
        if (row.kind == ControlKind::PushButton) labels.push_back(lf_trim(row.caption));
    return labels;
}

// A label is explained when one of its quoted mentions (“label”) is followed by its
// paragraph, perhaps after the other labels of the same control (“Range:” “nm”): the text
// after a quote is either at least 10 words, or only a few joining words before the next label.
bool lf_hasParagraph(const std::string& chapter, const std::string& label) {
    const std::string open = "\xE2\x80\x9C";
    const std::string close = "\xE2\x80\x9D";
    const std::string quoted = open + label + close;
    for (auto at = chapter.find(quoted); at != std::string::npos; at = chapter.find(quoted, at + 1)) {
        auto from = at + quoted.size();
        for (;;) {
            const auto next = chapter.find(open, from);
            const std::string segment = chapter.substr(from, next == std::string::npos ? std::string::npos : next - from);
            if (lf_words(segment) >= 10) return true;
            if (next == std::string::npos || lf_words(segment) > 3) break;
            const auto end = chapter.find(close, next);
            if (end == std::string::npos) break;
            from = end + close.size();
        }
    }
    return false;
}

TEST(Manual, EveryOptionControlHasItsParagraph) {
    VLMR_MANUAL_OR_FAIL(manual);
    const std::string chapter = manual.chapter(optionsChapter);
    ASSERT_FALSE(chapter.empty()) << "no chapter " << optionsChapter << " in the manual";
    const auto labels = lf_optionLabels();
    ASSERT_FALSE(labels.empty());
    for (const auto& label : labels)
        EXPECT_TRUE(lf_hasParagraph(chapter, label))
            << "the option label or button \"" << label << "\" has no paragraph in chapter " << optionsChapter;
}

TEST(Manual, AParagraphNeedsItsWords) {
    // The rule above on a made-up chapter: a label followed by nothing is not explained.
    const std::string q1 = "\xE2\x80\x9C";
    const std::string q2 = "\xE2\x80\x9D";
    const std::string chapter = " " + q1 + "A" + q2 + " " + q1 + "B" + q2 +
                                " one two three four five six seven eight nine ten. " + q1 + "C" + q2 + " too short. " +
                                q1 + "D" + q2;
    EXPECT_TRUE(lf_hasParagraph(chapter, "A"));
    EXPECT_TRUE(lf_hasParagraph(chapter, "B"));
    EXPECT_FALSE(lf_hasParagraph(chapter, "C"));
    EXPECT_FALSE(lf_hasParagraph(chapter, "D"));
    EXPECT_FALSE(lf_hasParagraph(chapter, "E"));
}

// ---------------------------------------------------------------- exit reasons, references, picture

TEST(Manual, EveryExitReasonIsExplainedWithWhetherItRestarts) {
    VLMR_MANUAL_OR_FAIL(manual);
    const std::string chapter = manual.chapter(exitsChapter);
    ASSERT_FALSE(chapter.empty()) << "no chapter " << exitsChapter << " in the manual";
    std::vector<std::pair<ExitReason, std::size_t>> found;
    for (int i = 0;; ++i) {
        const auto reason = static_cast<ExitReason>(i);
        const std::string text(gf_exitReasonText(reason));
        if (text == "UNKNOWN") break;
        const auto at = chapter.find("\"" + text + "\"");
        if (at == std::string::npos) {
            ADD_FAILURE() << "the exit reason " << text << " is not explained in chapter " << exitsChapter;
            continue;
        }
        found.emplace_back(reason, at);
    }
    ASSERT_FALSE(found.empty());
    std::vector<std::size_t> starts;
    for (const auto& f : found) starts.push_back(f.second);
    std::sort(starts.begin(), starts.end());
    for (const auto& [reason, at] : found) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), at);
        const std::string paragraph = chapter.substr(at, next == starts.end() ? std::string::npos : *next - at);
        EXPECT_GE(lf_words(paragraph), 5) << paragraph;
        EXPECT_EQ(paragraph.find("Restarts by itself") != std::string::npos, gf_isRestartReason(reason))
            << "whether " << gf_exitReasonText(reason) << " restarts: " << paragraph;
    }
}

TEST(Manual, EverySectionAMessageRefersToExists) {
    VLMR_MANUAL_OR_FAIL(manual);
    const std::regex reference(R"(see Manual ([0-9]+)\.([0-9]+))");
    int references = 0;
    for (const auto& entry : fs::recursive_directory_iterator(VLMR_SOURCE_DIR)) {
        if (!entry.is_regular_file()) continue;
        const std::string text = lf_slurp(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), reference), end; it != end; ++it) {
            ++references;
            const std::string section = (*it)[1].str() + "." + (*it)[2].str();
            const std::regex heading(" " + (*it)[1].str() + R"(\.)" + (*it)[2].str() + R"(\. [A-Z])");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(manual.text(), m, heading))
                << entry.path() << " refers to section " << section << ", which the manual lacks";
            const std::string rest = manual.text().substr(static_cast<std::size_t>(m.position(0)) + 1);
            const std::regex nextHeading(R"( [0-9]+\.([0-9]+\.)? [A-Z])");
            std::smatch e;
            const std::string body =
                std::regex_search(rest, e, nextHeading) ? rest.substr(0, static_cast<std::size_t>(e.position(0))) : rest;
            EXPECT_GE(lf_words(body), 50) << "section " << section << " is too short: " << body;
        }
    }
    EXPECT_GT(references, 0) << "no message refers to the manual";
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    Rgb at(Point p) const {
        const auto i = (static_cast<std::size_t>(p.y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(p.x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

std::optional<Picture> lf_readPpm(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    Picture p;
    int depth = 0;
    if (!(in >> magic >> p.width >> p.height >> depth) || magic != "P6" || depth != 255) return std::nullopt;
    in.get();
    p.rgb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3);
    if (!in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()))) return std::nullopt;
    return p;
}

TEST(Manual, HoldsThePictureOfTheWindowAsItIsDrawn) {
    VLMR_MANUAL_OR_FAIL(manual);
    test::TempDir dir;
    ASSERT_EQ(test::runProgram({"pdfimages", VLMR_MANUAL_PDF, (dir / "image").string()}), 0);
    std::optional<Picture> window;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        auto p = lf_readPpm(entry.path());
        if (p && p->width == clientWidth && p->height == clientHeight) window = std::move(p);
    }
    ASSERT_TRUE(window) << "no picture of the window's size in the manual";
    // Places of the bands where nothing is written, in the colours of a window after its start.
    auto rgb = [](Rgb c) { return std::vector<int>{c.r, c.g, c.b}; };
    const struct {
        Point at;
        Rgb colour;
        const char* what;
    } spots[] = {
        {{bands::title.right - 3, bands::title.top + 3}, palette::black, "title band"},
        {{bands::options.right - 3, bands::options.top + 43}, palette::lightBlue, "options band"},
        {{bands::message.right - 10, (bands::message.top + bands::message.bottom) / 2}, palette::green,
         "empty message line"},
        {{(bands::simLamp.left + bands::simLamp.right) / 2, bands::simLamp.bottom - 12}, palette::red,
         "Sim lamp, no simulator"},
    };
    for (const auto& s : spots) EXPECT_EQ(rgb(window->at(s.at)), rgb(s.colour)) << s.what;
}

}  // namespace
}  // namespace qdx
