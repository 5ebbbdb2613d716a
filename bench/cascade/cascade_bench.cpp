// Cascade engine speed: preparing a 320 x 240 frame, the frontal-face cascade over whole
// photographs side by side with the reference library's detectMultiScale on one thread
// (same cascade, minimum 24, scale 1.2, 3 neighbours), and each shipped hand cascade over a
// 320 x 240 detection image with and without a hand, searched as for a hand not yet
// followed (windows of 40 to 180 pixels, the whole image); and listing, extracting and
// loading from cascade archives of many entries.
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

// A shipped hand cascade over a validation picture (already the gray detection image).
void hand(benchmark::State& state, std::string cascade, std::string picture) {
    std::string error;
    zc::Image image = zc::read_image_file(
        std::string(ZYTA_SOURCE_DIR) + "/tests/fixtures/hands/" + picture, error);
    if (image.pixels.empty()) throw std::runtime_error(error);
    const std::vector<uint8_t> gray = zc::gray_pixels(image, zc::GrayFrom::Blue);
    zc::CHaarLike model;
    std::ifstream in(std::string(ZYTA_SOURCE_DIR) + "/data/cascades/" + cascade);
    if (model.read(std::string(std::istreambuf_iterator<char>(in), {})) != 0)
        throw std::runtime_error("cannot read " + cascade);
    std::vector<zc::HitRect> hits;
    for (auto _ : state) {
        model.prepare_frame(gray.data(), image.width, image.height);
        hits.clear();
        model.detect(hits, 0, 0, {40, 40}, {180, 180}, 3, 1.2f);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits"] = double(hits.size());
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
    const std::pair<const char*, const char*> hands[] = {
        {"haarcascade_hands.xml", "open-render-00.png"},
        {"close_hands.xml", "closed-render-00.png"},
        {"rotate_hands.xml", "rotated-open-render-00.png"},
        {"rotate_close_hands.xml", "rotated-closed-render-00.png"},
        {"side_hands.xml", "side-render-00.png"}};
    for (const auto& [cascade, picture] : hands) {
        if (!std::filesystem::exists(std::string(ZYTA_SOURCE_DIR) + "/data/cascades/" + cascade))
            continue;
        for (const char* p : {picture, "bg-photos-00.png", "bg-render-00.png"})
            benchmark::RegisterBenchmark((std::string("hand/") + cascade + "/" + p).c_str(), hand,
                                         std::string(cascade), std::string(p))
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
