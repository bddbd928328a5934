// Writes the seeds of the project reader's fuzz target into the folder named
// on the command line: generated projects, as inflated text (first byte 0)
// and as whole gzip files (first byte 1).
#include <cstdio>
#include <string>

#include "support/project_fixture.h"

using namespace zolt::test;

namespace {

void seed(const std::filesystem::path& folder, const std::string& name, std::uint8_t mode, const Bytes& body)
{
    Bytes b = {mode};
    b.insert(b.end(), body.begin(), body.end());
    writeBytes(folder / name, b);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: project_fuzz_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    FixtureProject kit = sampleKit();
    kit.padBank = 1;
    FixtureProject empty;
    empty.trackNames = {"Empty"};
    const std::string documents[] = {
        projectDocument(kit).dump(),
        projectDocument(empty).dump(),
        R"({"data":{"tracks":[1,"x",null,{"program":{"drum":{"instruments":[[],{},2,{"layersv":[true,{"sampleFile":"a.wav","sliceInfo":{"Start":-3,"End":9}}]}]}},"name":"Late"}]}})",
    };
    int n = 0;
    for (const std::string& document : documents) {
        const std::string text = containerText(document);
        seed(folder, "text-" + std::to_string(n), 0, Bytes(text.begin(), text.end()));
        seed(folder, "gzip-" + std::to_string(n), 1, gzipBytes(text));
        ++n;
    }
    seed(folder, "gzip-fields", 1,
         gzipBytes(containerText(documents[0]), {gzipExtra | gzipName | gzipComment | gzipHeaderCrc}));
    return 0;
}
