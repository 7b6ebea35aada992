#include "app/session/ui/ManualView.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace vantile::session;
namespace fs = std::filesystem;

namespace {
// A two-page PDF: page 1 (200 x 100 points) holds a blue square, page 2 is blank.
std::string twoPagePDF() {
    std::string content = "0 0 1 rg 50 25 50 50 re f";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
    };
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
