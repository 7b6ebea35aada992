// Lays the assembled demo (sector 0 first, at most 16 sectors) on track 0 of a
// DOS-order .dsk image: physical sector k is the file's sector dos_order[k].
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: apple2_demo_disk demo.bin out.dsk\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> program{std::istreambuf_iterator<char>(in), {}};
    if (program.empty() || program.size() > 16 * 256) {
        std::fprintf(stderr, "apple2_demo_disk: the program must be 1 to 16 sectors\n");
        return 1;
    }
    static const int dosOrder[16] = {0, 7, 14, 6, 13, 5, 12, 4, 11, 3, 10, 2, 9, 1, 8, 15};
    std::vector<unsigned char> disk(143360, 0);
    for (size_t at = 0; at < program.size(); ++at) disk[size_t(dosOrder[at / 256]) * 256 + at % 256] = program[at];
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(disk.data()), std::streamsize(disk.size()));
    return out ? 0 : 1;
}
