#include "app/session/ui/ManualView.hpp"

#include "GLTestWindow.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace vantile::session;
namespace fs = std::filesystem;

namespace {
// A PDF file of these objects, numbered from 1 (the catalogue first), with its cross
// reference table.
std::string pdfOf(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// A two-page PDF: page 1 (200 x 100 points) holds a blue square, page 2 is blank.
std::string twoPagePDF() {
    std::string content = "0 0 1 rg 50 25 50 50 re f";
    return pdfOf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
    });
}

fs::path writeFile(const std::string& name, const std::string& bytes) {
    fs::path p = fs::temp_directory_path() / (std::to_string(getpid()) + "-" + name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}
}  // namespace

TEST(ManualDocument, RendersPagesToPixels) {
    fs::path file = writeFile("manual.pdf", twoPagePDF());
    ManualDocument doc(file);
    ASSERT_TRUE(doc.readable());
    EXPECT_EQ(doc.pageCount(), 2);
    EXPECT_EQ(doc.pageSize(0), std::make_pair(200.0, 100.0));
    auto page = doc.render(0, 400);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->width, 400);
    EXPECT_EQ(page->height, 200);
    // The square spans x 100-200 and y 50-150 at this size (PDF y grows upwards).
    EXPECT_EQ(page->pixels[size_t(100) * 400 + 150] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(page->pixels[size_t(10) * 400 + 10] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_FALSE(doc.render(2, 400));
    EXPECT_FALSE(doc.render(-1, 400));
    EXPECT_FALSE(doc.render(0, 0));
    fs::remove(file);
}

TEST(ManualDocument, UnreadableFilesShowNothing) {
    fs::path junk = writeFile("junk.pdf", "this is not a PDF at all");
    std::string truncated = twoPagePDF().substr(0, 120);
    fs::path cut = writeFile("cut.pdf", truncated);
    for (const fs::path& p : {junk, cut, fs::path("/nonexistent/manual.pdf")}) {
        ManualDocument doc(p);
        EXPECT_EQ(doc.pageCount(), doc.readable() ? doc.pageCount() : 0);
        for (int i = 0; i < doc.pageCount(); ++i) doc.render(i, 100);  // never crashes
    }
    EXPECT_FALSE(ManualDocument(junk).readable());
    fs::remove(junk);
    fs::remove(cut);
}

// The viewer's "Back" hint names the controller's B button, or Esc after the keyboard.
TEST(ManualViewWindow, BackHintFollowsTheDeviceLastUsed) {
    std::string why;
    auto window = gltest::openTestWindow(640, 400, why);
    if (!window) GTEST_SKIP() << why;
    fs::path file = writeFile("manual-hint.pdf", twoPagePDF());
    ManualView view(file, "Manual");
    auto bar = [&](InputDevice device) {
        setLastInputDevice(device);
        std::vector<uint32_t> px;
        for (int i = 0; i < 2; ++i) {  // the second frame has the button's size settled
            window->pumpEvents({});
            window->beginFrame();
            view.draw(640, 400);
            window->endFrame();
            int w = 0, h = 0;
            px = window->readPixels(w, h);
            px.erase(px.begin(), px.begin() + std::min<size_t>(px.size(), size_t(w) * (h - 60)));
        }
        return px;
    };
    auto pad = bar(InputDevice::controller);
    auto keys = bar(InputDevice::keyboard);
    EXPECT_NE(pad, keys) << "the hint's glyph did not change with the device";
    fs::create_directories(VANTILE_TEST_OUTPUT);
    window->saveScreenshot(fs::path(VANTILE_TEST_OUTPUT) / "manual-keyboard-hint.png");
    bar(InputDevice::keyboard);
    EXPECT_TRUE(window->screenshotSaved());
    EXPECT_EQ(bar(InputDevice::controller), pad);
    setLastInputDevice(InputDevice::controller);
    fs::remove(file);
}

namespace {
// A PDF of pages of one colour each, 200 x 100 points.
std::string colouredPagesPDF(const std::vector<std::string>& colours) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (size_t i = 0; i < colours.size(); ++i) {
        size_t page = objects.size() + 1;
        std::string content = colours[i] + " rg 0 0 200 100 re f";
        kids += std::to_string(page) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " + std::to_string(page + 1) +
                          " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(colours.size()) + " >>";
    return pdfOf(objects);
}
}  // namespace

// The keys a reader pages with: Page Down and Space a screenful on, Page Up one back,
// End to the last page and Home to the first. Each page has a colour of its own, so the
// colour in the middle of the window says which page is shown.
TEST(ManualViewWindow, PageDownSpaceEndAndHomeMoveThroughThePages) {
    std::string why;
    auto window = gltest::openTestWindow(640, 400, why);
    if (!window) GTEST_SKIP() << why;
    fs::path file = writeFile("manual-pages.pdf", colouredPagesPDF({"1 0 0", "0 1 0", "0 0 1", "1 1 0", "1 0 1"}));
    MenuInput input;
    input.currentLayer = [] { return MenuInput::Layer::manual; };
    ManualView view(file, "Manual", &input);
    auto middle = [&] {
        uint32_t colour = 0;
        for (int i = 0; i < 3; ++i) {  // the scroll lands on the frame after the key
            window->pumpEvents({});
            window->beginFrame();
            view.draw(640, 400);
            window->endFrame();
            int w = 0, h = 0;
            auto px = window->readPixels(w, h);
            colour = px[size_t(h / 2) * w + w / 2] & 0xFFFFFF;
        }
        return colour;
    };
    auto press = [&](SDL_Scancode code) {
        input.key(code, true);
        input.key(code, false);
        return middle();
    };
    EXPECT_EQ(middle(), 0xFF0000u) << "opens on the first page";
    EXPECT_EQ(press(SDL_SCANCODE_PAGEDOWN), 0x00FF00u) << "Page Down";
    EXPECT_EQ(press(SDL_SCANCODE_SPACE), 0x0000FFu) << "Space";
    EXPECT_EQ(press(SDL_SCANCODE_PAGEUP), 0x00FF00u) << "Page Up";
    EXPECT_EQ(press(SDL_SCANCODE_END), 0xFF00FFu) << "End";
    fs::create_directories(VANTILE_TEST_OUTPUT);
    window->saveScreenshot(fs::path(VANTILE_TEST_OUTPUT) / "manual-end.png");
    middle();
    EXPECT_TRUE(window->screenshotSaved());
    EXPECT_EQ(press(SDL_SCANCODE_HOME), 0xFF0000u) << "Home";
    setLastInputDevice(InputDevice::controller);
    fs::remove(file);
}
