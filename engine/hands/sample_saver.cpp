/*
 * Turns hand samples into 24-bit grayscale bitmap files with the hand's rectangle outlined in red,
 * written by one background thread so the caller never waits on the disk. confirmed and missed
 * take job slots under mutex_, fill them and push them onto a first-in-first-out queue.
 * writer_loop pops each job, writes it outside the lock and then frees its slot. set_enabled(true)
 * must come first, since it sizes every slot's frame and starts the writer. flush waits until
 * every queued job is on disk.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <zyta/diagnostics.h>
#include <zyta/engine/sample_saver.h>
#include <zyta/thread_name.h>

namespace zyta::engine {

namespace {

constexpr std::size_t kFramePixels = std::size_t(kSampleWidth) * kSampleHeight;

void put_u16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

} // namespace

// out must hold 54 header bytes plus 3 per pixel; the height is stored positive, which marks a
// bottom-up bitmap.
void encode_sample_bitmap(const uint8_t* gray, const RECT& rect, uint8_t* out) {
    const uint32_t image_bytes = uint32_t(kFramePixels * 3);
    std::memset(out, 0, 54);
    out[0] = 'B';
    out[1] = 'M';
    put_u32(out + 2, 54 + image_bytes);
    put_u32(out + 10, 54);
    put_u32(out + 14, 40);
    put_u32(out + 18, kSampleWidth);
    put_u32(out + 22, kSampleHeight);
    put_u16(out + 26, 1);
    put_u16(out + 28, 24);
    put_u32(out + 34, image_bytes);
    // Pixel i of the frame goes to position N - 1 - i: bitmaps store the bottom row first, so
    // the picture shows upright, mirrored left to right.
    uint8_t* pixels = out + 54;
    for (std::size_t i = 0; i < kFramePixels; ++i)
        std::memset(pixels + (kFramePixels - 1 - i) * 3, gray[i], 3);
    // Outline points outside the frame are skipped; only byte 2 of the pixel (red, as bitmaps
    // store blue, green, red) is raised, so the other two channels keep their gray.
    auto red = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= kSampleWidth || y >= kSampleHeight) return;
        const std::size_t i = std::size_t(y) * kSampleWidth + std::size_t(x);
        pixels[(kFramePixels - 1 - i) * 3 + 2] = 255;
    };
    // The right and bottom edges are exclusive, so the outline falls on right - 1 and bottom - 1.
    for (int x = rect.left; x < rect.right; ++x) {
        red(x, rect.top);
        red(x, rect.bottom - 1);
    }
    for (int y = rect.top; y < rect.bottom; ++y) {
        red(rect.left, y);
        red(rect.right - 1, y);
    }
}

SampleSaver::SampleSaver(DetectionHost& host, bool confirmed_files)
    : host_(host), confirmed_files_(confirmed_files) {}

// The writer leaves only once the queue is empty, so jobs queued before destruction are still
// written.
SampleSaver::~SampleSaver() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void SampleSaver::set_enabled(bool on) {
    // Turning off only clears the flag; the writer keeps running, and a later enable does not
    // start a second one.
    if (on) {
        std::lock_guard lock(mutex_);
        if (!writer_.joinable()) {
            for (Job& job : jobs_) job.frame.assign(kFramePixels, 0);
            writer_ = std::thread([this] {
                platform::name_this_thread("zyta-samples");
                writer_loop();
            });
        }
    }
    enabled_.store(on);
}

void SampleSaver::set_data_path(const std::string& path) {
    std::lock_guard lock(mutex_);
    data_path_ = path;
    // A failure after the path is set is reported even if it repeats the last one.
    last_failure_.clear();
}

std::string SampleSaver::data_path() const {
    std::lock_guard lock(mutex_);
    return data_path_;
}

// Caller must hold mutex_; the slot stays busy until writer_loop has written it.
SampleSaver::Job* SampleSaver::free_job() {
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        if (!busy_[i]) {
            busy_[i] = true;
            return &jobs_[i];
        }
    }
    return nullptr;
}

void SampleSaver::queue(Job* job) {
    {
        std::lock_guard lock(mutex_);
        queue_[std::size_t(queued_++)] = job;
    }
    wake_.notify_one();
}

void SampleSaver::confirmed(int type, const RECT& rect) {
    if (!enabled_.load()) return;
    // The frame is kept even when no file is written, because missed uses it as the frame before
    // the loss.
    if (confirmed_frame_.empty()) confirmed_frame_.assign(kFramePixels, 0);
    sample_rect_ = rect;
    if (!host_.copy_view(confirmed_frame_.data()) || !confirmed_files_) return;
    Job* job;
    {
        std::lock_guard lock(mutex_);
        job = free_job();
    }
    if (job == nullptr) {
        dropped_.fetch_add(1);
        return;
    }
    std::snprintf(job->name, sizeof job->name, "pos_%d.bmp", type);
    job->rect = rect;
    std::copy(confirmed_frame_.begin(), confirmed_frame_.end(), job->frame.begin());
    queue(job);
}

void SampleSaver::missed(int type, uint32_t end, int previous_width, int min_size, int max_size) {
    if (!enabled_.load()) return;
    Job* before;
    Job* now;
    {
        std::lock_guard lock(mutex_);
        before = free_job();
        // Both slots or none: when only one is free it is released again, and the pair counts as
        // two drops.
        now = before != nullptr ? free_job() : nullptr;
        if (before != nullptr && now == nullptr) busy_[std::size_t(before - jobs_.data())] = false;
    }
    if (now == nullptr) {
        dropped_.fetch_add(2);
        return;
    }
    // The frame in which the hand was last confirmed (blank before any), then this one.
    std::snprintf(before->name, sizeof before->name, "pos%d_%u_0_%d.bmp", type, unsigned(end),
                  previous_width);
    before->rect = sample_rect_;
    if (confirmed_frame_.empty())
        std::fill(before->frame.begin(), before->frame.end(), 0);
    else
        std::copy(confirmed_frame_.begin(), confirmed_frame_.end(), before->frame.begin());
    std::snprintf(now->name, sizeof now->name, "pos%d_%u_1_%d_%d.bmp", type, unsigned(end),
                  min_size, max_size);
    now->rect = sample_rect_;
    if (!host_.copy_view(now->frame.data())) std::fill(now->frame.begin(), now->frame.end(), 0);
    // Queued in this order, so the earlier frame's file is written first.
    queue(before);
    queue(now);
}

void SampleSaver::write(const Job& job, std::vector<uint8_t>& bitmap, char* path,
                        std::size_t room) {
    std::string folder;
    {
        // The folder is copied under the lock so set_data_path may run during the write; an empty
        // folder writes into the working directory.
        std::lock_guard lock(mutex_);
        folder = data_path_;
    }
    if (folder.empty())
        std::snprintf(path, room, "%s", job.name);
    else
        std::snprintf(path, room, "%s/%s", folder.c_str(), job.name);
    encode_sample_bitmap(job.frame.data(), job.rect, bitmap.data());
    FILE* f = std::fopen(path, "wb");
    bool ok = f != nullptr && std::fwrite(bitmap.data(), 1, bitmap.size(), f) == bitmap.size();
    int error = ok ? 0 : errno;
    if (f != nullptr && std::fclose(f) != 0 && ok) { // a full disk may show only here
        ok = false;
        error = errno;
    }
    std::lock_guard lock(mutex_);
    // A success clears the remembered failure, so the same failure after it is logged again; two
    // failed writes in a row to one folder for one reason give a single debug line.
    if (ok) {
        last_failure_.clear();
        return;
    }
    // Not an error of the detection: said once per folder and reason.
    const std::string failure = folder + ": " + std::strerror(error);
    if (failure == last_failure_) return;
    last_failure_ = failure;
    platform::debug_printf("no sample written to the data folder \"%s\": %s",
                           folder.empty() ? "." : folder.c_str(), std::strerror(error));
}

void SampleSaver::writer_loop() {
    std::vector<uint8_t> bitmap(kSampleFileBytes);
    std::vector<char> path(4096 + 64);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return queued_ > 0 || stopping_; });
        // Reached with nothing queued only when stopping.
        if (queued_ == 0) return;
        Job* job = queue_[0];
        std::move(queue_.begin() + 1, queue_.begin() + queued_, queue_.begin());
        --queued_;
        // writing_ keeps flush waiting while the popped job, no longer counted in queued_, is
        // being written; the lock is dropped so producers can queue meanwhile.
        writing_ = true;
        lock.unlock();
        write(*job, bitmap, path.data(), path.size());
        lock.lock();
        writing_ = false;
        // The slot is freed only after the write, so its frame cannot be refilled while write
        // reads it.
        busy_[std::size_t(job - jobs_.data())] = false;
        idle_.notify_all();
    }
}

void SampleSaver::flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queued_ == 0 && !writing_; });
}

} // namespace zyta::engine
