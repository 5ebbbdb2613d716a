// The rendered hand pictures the shipped cascades are checked on are made again from the
// command that made them, and must come out the same, pixel for pixel, with the same labels:
// the same seed renders the same picture on every build.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <string>
#include <vector>
#include <zyta/cascade/image_file.h>

namespace fs = std::filesystem;
namespace zc = zyta::cascade;

namespace {

const fs::path kFixtures = fs::path(ZYTA_SOURCE_DIR) / "tests/fixtures/hands";

// command.txt: the tool's name, then one argument per line.
std::vector<std::string> read_lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The labels file's lines by picture name.
std::map<std::string, std::string> labels_by_image(const fs::path& p) {
    std::map<std::string, std::string> out;
    for (const std::string& line : read_lines(p)) {
        const auto at = line.find("\"image\":\"");
        if (at == std::string::npos) continue;
        const auto from = at + 9;
        out[line.substr(from, line.find('"', from) - from)] = line;
    }
    return out;
}

int run(const std::vector<std::string>& args) {
    std::string cmd = ZYTA_BIN_DIR "/" + args.front();
    for (std::size_t i = 1; i < args.size(); ++i) cmd += " '" + args[i] + "'";
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}

} // namespace

TEST(HandFixtures, RendersAreReproducedExactly) {
    int folders = 0;
    for (const auto& entry : fs::directory_iterator(kFixtures)) {
        const fs::path dir = entry.path();
        std::vector<std::string> args = read_lines(dir / "command.txt");
        if (args.size() < 2 || args[0] != "zyta-samples" || args[1] != "render") continue;
        const auto expected = labels_by_image(dir / "labels.jsonl");
        ASSERT_FALSE(expected.empty()) << dir;
        // Render again up to the last picture kept, into a folder of our own.
        const int last = std::stoi(expected.rbegin()->first);
        const fs::path out =
            fs::path(testing::TempDir()) / ("hand-fixture-" + dir.filename().string());
        fs::remove_all(out);
        for (std::size_t i = 1; i + 1 < args.size(); ++i) {
            if (args[i] == "--out") args[i + 1] = out.string();
            if (args[i] == "--count") args[i + 1] = std::to_string(last + 1);
        }
        ASSERT_EQ(run(args), 0) << dir;
        const auto fresh = labels_by_image(out / "labels.jsonl");
        for (const auto& [image, line] : expected) {
            ASSERT_TRUE(fresh.count(image)) << dir / image;
            EXPECT_EQ(fresh.at(image), line) << dir / image;
            std::string error;
            const zc::Image a = zc::read_image_file((dir / image).string(), error);
            const zc::Image b = zc::read_image_file((out / image).string(), error);
            ASSERT_EQ(a.pixels.size(), b.pixels.size()) << dir / image;
            const auto differ =
                std::inner_product(a.pixels.begin(), a.pixels.end(), b.pixels.begin(),
                                   std::size_t(0), std::plus<>(), std::not_equal_to<>());
            EXPECT_EQ(differ, 0u) << dir / image << ": pixels differ from a fresh render";
        }
        fs::remove_all(out);
        ++folders;
    }
    EXPECT_GE(folders, 10) << "rendered fixture folders in " << kFixtures;
}
