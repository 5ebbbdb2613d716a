// Cascade engine speed: preparing a 320 x 240 frame, the frontal-face cascade over whole
// photographs side by side with the reference library's detectMultiScale on one thread
// (same cascade, minimum 24, scale 1.2, 3 neighbours), each shipped hand cascade over
// 320 x 240 detection images without and with a hand (the validation fixtures), searched as
// for a hand not yet followed (windows of 40 to 180 pixels, the whole image), and listing,
// extracting and loading from cascade archives of many entries.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <stdexcept>
#include <string>
#include <vector>
#include <zyta/cascade/archive_writer.h>
#include <zyta/cascade/cascade_archive.h>
#include <zyta/cascade/haar_like.h>
#include <zyta/cascade/image_file.h>

namespace {

namespace zc = zyta::cascade;

const char* const kPhotos[] = {"astronaut", "astronaut_close", "grace_hopper", "chelsea",
                               "coffee",    "brick",           "rocket"};

std::vector<uint8_t> photo(const std::string& name, int& width, int& height) {
    std::string error;
    zc::Image image = zc::read_image_file(
        std::string(ZYTA_SOURCE_DIR) + "/tests/fixtures/photos/" + name + ".jpg", error);
    if (image.pixels.empty()) throw std::runtime_error(error);
    width = image.width;
    height = image.height;
    return zc::gray_pixels(image, zc::GrayFrom::Blue);
}

zc::CHaarLike& face_model() {
    static zc::CHaarLike model;
    if (model.cascade_count() == 0) {
        std::ifstream in(std::string(ZYTA_SOURCE_DIR) + "/data/cascades/frontalface_alt2.xml");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        if (model.read(text) != 0) throw std::runtime_error("no face cascade");
    }
    return model;
}

void prepare_frame(benchmark::State& state) {
    int w = 0, h = 0;
    auto gray = photo("astronaut", w, h);
    zc::CHaarLike model;
    for (auto _ : state) {
        model.prepare_frame(gray.data(), w, h);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(prepare_frame)->Unit(benchmark::kMillisecond);

void ours(benchmark::State& state, const char* name) {
    int w = 0, h = 0;
    auto gray = photo(name, w, h);
    zc::CHaarLike& model = face_model();
    std::vector<zc::HitRect> faces;
    for (auto _ : state) {
        model.prepare_frame(gray.data(), w, h);
        faces.clear();
        model.detect(faces, 0, 0, {24, 24}, {0, 0}, 3, 1.2f);
        benchmark::DoNotOptimize(faces.data());
    }
    state.counters["faces"] = double(faces.size());
}

void reference(benchmark::State& state, const char* name) {
    int w = 0, h = 0;
    auto gray = photo(name, w, h);
    cv::setNumThreads(1);
    static cv::CascadeClassifier classifier(ZYTA_OPENCV_FRONTALFACE);
    cv::Mat image(h, w, CV_8UC1, gray.data());
    std::vector<cv::Rect> faces;
    for (auto _ : state) {
        classifier.detectMultiScale(image, faces, 1.2, 3, 0, cv::Size(24, 24));
        benchmark::DoNotOptimize(faces.data());
    }
    state.counters["faces"] = double(faces.size());
}

// The gray pictures of some hand fixture folders (already the detection image).
std::vector<std::vector<uint8_t>> fixture_pictures(const std::vector<std::string>& folders) {
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& folder : folders) {
        const std::filesystem::path dir =
            std::filesystem::path(ZYTA_SOURCE_DIR) / "tests/fixtures/hands" / folder;
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".png") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            std::string error;
            zc::Image image = zc::read_image_file(f.string(), error);
            if (image.pixels.empty() || image.width != 320 || image.height != 240)
                throw std::runtime_error(f.string() + ": " + error);
            out.push_back(zc::gray_pixels(image, zc::GrayFrom::Blue));
        }
    }
    return out;
}

// A shipped hand cascade searching 320 x 240 pictures as the engine searches for a hand it
// does not follow yet (windows of 40 to 180 pixels, the whole picture), one picture per
// iteration, going round the folders' pictures: the mean time per picture.
void hand(benchmark::State& state, std::string cascade, std::vector<std::string> folders,
          int neighbours) {
    const auto pictures = fixture_pictures(folders);
    zc::CHaarLike model;
    std::ifstream in(std::string(ZYTA_SOURCE_DIR) + "/data/cascades/" + cascade);
    if (model.read(std::string(std::istreambuf_iterator<char>(in), {})) != 0)
        throw std::runtime_error("cannot read " + cascade);
    std::vector<zc::HitRect> hits;
    std::size_t next = 0, found = 0;
    for (auto _ : state) {
        const auto& gray = pictures[next++ % pictures.size()];
        model.prepare_frame(gray.data(), 320, 240);
        hits.clear();
        model.detect(hits, 0, 0, {40, 40}, {180, 180}, neighbours, 1.2f);
        found += hits.size();
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["pictures"] = double(pictures.size());
    state.counters["hits_per_picture"] = double(found) / double(std::max<std::size_t>(next, 1));
}

// An enciphered archive of `entries` small files, the face cascade's entry last.
std::vector<uint8_t> archive_of(int entries) {
    std::vector<zc::ArchiveFile> files;
    for (int i = 0; i + 1 < entries; ++i)
        files.push_back({"entry" + std::to_string(i) + ".txt", {uint8_t('a' + i % 26), '\n'}});
    files.push_back({std::string(zc::kFaceCascadeEntries[0]), {'x'}});
    auto zip = zc::build_zip(files);
    if (!zip) throw std::runtime_error("cannot build the archive");
    return zc::encipher_archive(*zip, zc::kDefaultArchivePassword);
}

// What zyta-archive list and extract do: every entry described, then every entry read.
void archive_list_and_extract(benchmark::State& state) {
    const auto archive = archive_of(int(state.range(0)));
    for (auto _ : state) {
        auto listing = zc::list_archive(archive, zc::kDefaultArchivePassword);
        auto files = zc::extract_archive(archive, zc::kDefaultArchivePassword);
        if (!listing || !files) throw std::runtime_error("the archive does not open");
        benchmark::DoNotOptimize(files->files.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(archive_list_and_extract)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(12000)
    ->Unit(benchmark::kMillisecond);

// A detector's load step looking for its entry behind all the others.
void archive_load_step(benchmark::State& state) {
    const auto archive = archive_of(int(state.range(0)));
    zc::CHaarLike model;
    for (auto _ : state)
        benchmark::DoNotOptimize(zc::load_cascades(model, archive, zc::kFaceCascadeEntries,
                                                   zc::kDefaultArchivePassword));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(archive_load_step)->Arg(1000)->Arg(3000)->Arg(12000)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kRegistered = [] {
    struct Kind {
        const char* cascade;
        const char* hands; // fixture folder name start
        int neighbours;
    };
    const Kind kinds[] = {{"haarcascade_hands.xml", "open-render", 4},
                          {"close_hands.xml", "closed-render", 3},
                          {"rotate_hands.xml", "rotated-open-render", 3},
                          {"rotate_close_hands.xml", "rotated-closed-render", 3},
                          {"side_hands.xml", "side-render", 3}};
    for (const Kind& k : kinds) {
        if (!std::filesystem::exists(std::string(ZYTA_SOURCE_DIR) + "/data/cascades/" + k.cascade))
            continue;
        const std::string name = std::string("hand/") + k.cascade;
        benchmark::RegisterBenchmark((name + "/backgrounds").c_str(), hand, std::string(k.cascade),
                                     std::vector<std::string>{"bg-photos-val", "bg-render-val"},
                                     k.neighbours)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/hands").c_str(), hand, std::string(k.cascade),
                                     std::vector<std::string>{std::string(k.hands) + "-masked-val",
                                                              std::string(k.hands) + "-webcam-val"},
                                     k.neighbours)
            ->Unit(benchmark::kMillisecond);
    }
    for (const char* name : kPhotos) {
        benchmark::RegisterBenchmark((std::string("face/ours/") + name).c_str(), ours, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("face/reference/") + name).c_str(), reference,
                                     name)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
