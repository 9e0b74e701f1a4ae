// Takes the picture of the main window for the manual: the window as the program opens it,
// on a private X server, with every setting at its default, written as a one-page PDF of the
// window's client area. The manual embeds that page, so it always shows the current window.
//
//   vlmr-window-picture OUT.pdf
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "app/application.h"
#include "app/option_controls.h"
#include "core/data_folder.h"
#include "core/screen_types.h"
#include "core/stop.h"
#include "platform/shell.h"
#include "platform/ui/fltk_ui.h"
#include "support/test_support.h"
#include "support/xvfb_display.h"

namespace qdx {
namespace {

// Turns the pixels of a freshly opened window into a PDF built by hand in memory. lf_run prepares
// empty folders and a private X server, opens the window, takes a screenshot and copies the client
// area into a buffer of RGB bytes. lf_writePdf compresses that buffer through lf_deflate, wraps it
// in five PDF objects and puts the file in place with a rename. lf_deflate returns an empty string
// on failure, which lf_writePdf passes on as false and lf_run as exit code 1.
std::string lf_deflate(const std::vector<std::uint8_t>& bytes) {
    // Starts as the largest size the output can need; compress2 then overwrites it with the real
    // size, to which the string is cut.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, bytes.data(), static_cast<uLong>(bytes.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// One page the size of the picture at 96 dots per inch, the picture filling it.
bool lf_writePdf(const std::filesystem::path& file, int width, int height, const std::vector<std::uint8_t>& rgb) {
    const std::string data = lf_deflate(rgb);
    // Even empty input gives a few bytes of zlib stream, so an empty result can only mean failure.
    if (data.empty()) return false;
    // PDF measures in points, 72 to the inch: 800 pixels at 96 per inch become 600 points.
    const double w = width * 72.0 / 96.0;
    const double h = height * 72.0 / 96.0;
    // An image fills a square of one by one unit, and this matrix stretches it to the page. PDF
    // puts the first row at the top, so the rows need no flipping.
    const std::string content = fmt::format("q {:.2f} 0 0 {:.2f} 0 0 cm /Im Do Q\n", w, h);
    // An object's number is its place in this list plus one, and references such as "4 0 R" rely
    // on it: moving or inserting an entry means renumbering them.
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {:.2f} {:.2f}] /Resources << /XObject << /Im 4 0 R "
                    ">> >> /Contents 5 0 R >>",
                    w, h),
        fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB "
                    "/BitsPerComponent 8 /Filter /FlateDecode /Length {} >>\nstream\n{}\nendstream",
                    width, height, data.size(), data),
        fmt::format("<< /Length {} >>\nstream\n{}endstream", content.size(), content),
    };
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, because the cross-reference table needs the byte
        // where each object starts.
        offsets.push_back(pdf.size());
        pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    const std::size_t xref = pdf.size();
    // Entry 0 is the required head of the free list, so five objects make a table of six.
    pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    // Each entry must be exactly 20 bytes, which is why a space stands before the line break. The
    // first object follows a 15-byte header and gets 0000000015.
    for (auto o : offsets) pdf += fmt::format("{:010} 00000 n \n", o);
    pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);

    // Writing beside the target and renaming leaves an earlier picture whole if the writing fails.
    const auto temporary = std::filesystem::path(file.string() + ".tmp");
    {
        // The block closes the stream, and so flushes it, before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    return !ec;
}

int lf_run(const std::filesystem::path& out) {
    test::TempDir dir;
    const auto program = dir / "program";
    const auto appData = dir / "appdata";
    const auto runtime = dir / "runtime";
    for (const auto& p : {program, appData, runtime}) std::filesystem::create_directories(p);
    // Declared after dir and so destroyed before it.
    test::ScopedCwd cwd(program);
    // A fresh user: no parameters.xml, so the window shows every default.
    gf_setRuntimeFolderOverride(runtime);
    gf_setRoamingAppDataOverride(appData);
    gf_setDataFolder(appData / "VLMR_P3D");
    gf_resetStopState();

    test::XvfbDisplay xvfb;
    if (!xvfb.ok()) {
        std::fprintf(stderr, "vlmr-window-picture: Xvfb could not start: %s\n", xvfb.error().c_str());
        return 1;
    }
    // Must stand before the FltkUi is made, so that the window opens on the private server.
    test::ScopedDisplayEnv env(xvfb.name());
    // Stays 1 on every failure below; only a written PDF sets it to 0.
    int result = 1;
    {
        // This block destroys the window and then the ui before the display is closed.
        FltkUi ui;
        MainWindow window(ui);
        if (!window.initInstance("VLMR_P3D")) {
            std::fprintf(stderr, "vlmr-window-picture: the window did not open\n");
        } else {
            lf_enableControls();  // as the session's start-up does
            for (int i = 0; i < 5; ++i) ui.pump();
            const auto at = ui.windowPosition();
            std::string error;
            // Without a window position no screenshot is tried, and the message below then ends
            // with an empty reason.
            const auto shot = at ? test::takeScreenshot(xvfb.name(), dir.path(), &error) : std::nullopt;
            if (!shot) {
                std::fprintf(stderr, "vlmr-window-picture: no screenshot: %s\n", error.c_str());
            } else {
                std::vector<std::uint8_t> rgb;
                rgb.reserve(static_cast<std::size_t>(clientWidth) * clientHeight * 3);
                for (int y = 0; y < clientHeight; ++y) {
                    for (int x = 0; x < clientWidth; ++x) {
                        // The screenshot is addressed in screen coordinates: with the window at
                        // 10, 20 the client pixel 0, 0 is read from 10, 20. Going row by row with
                        // three bytes per pixel gives the layout the image object declares.
                        const auto p = shot->at(at->x + x, at->y + y);
                        rgb.insert(rgb.end(), {p.r, p.g, p.b});
                    }
                }
                if (lf_writePdf(out, clientWidth, clientHeight, rgb)) {
                    result = 0;
                } else {
                    std::fprintf(stderr, "vlmr-window-picture: %s cannot be written\n", out.c_str());
                }
            }
        }
    }
    FltkUi::closeDisplay();
    gf_setRoamingAppDataOverride(std::nullopt);
    gf_setRuntimeFolderOverride(std::nullopt);
    gf_setDataFolder({});
    return result;
}

}  // namespace
}  // namespace qdx

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vlmr-window-picture OUT.pdf\n");
        return 2;
    }
    // The path is made absolute here because lf_run changes the working folder; a relative OUT.pdf
    // would otherwise land in the temporary program folder.
    return qdx::lf_run(std::filesystem::absolute(argv[1]));
}
