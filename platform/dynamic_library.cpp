/*
 * Wraps dlopen and dlsym in a movable owner of one library handle that records the last error as
 * text. It also finds the folder of the running program and of the module holding a given address.
 * The handle is closed on destruction, on move-assignment and on reopen.
 */
#include <dlfcn.h>
#include <system_error>
#include <utility>
#include <zyta/dynamic_library.h>

namespace zyta::platform {

DynamicLibrary::~DynamicLibrary() {
    close();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool DynamicLibrary::open(const std::filesystem::path& file) {
    close();
    // Clears any pending error, so the message read after a failure belongs to this call.
    dlerror();
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than at a
    // later call.
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* e = dlerror();
        error_ = e != nullptr ? e : "cannot load " + file.string();
        return false;
    }
    error_.clear();
    return true;
}

void DynamicLibrary::close() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
}

void* DynamicLibrary::symbol(const char* name) {
    if (handle_ == nullptr) {
        error_ = "library not loaded";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle_, name);
    if (address == nullptr) {
        const char* e = dlerror();
        // If dlsym returns null with no error pending, a plain message is recorded instead.
        error_ = e != nullptr ? e : std::string("no symbol ") + name;
    }
    return address;
}

std::filesystem::path program_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Falls back to the working directory if the link cannot be read.
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

std::filesystem::path module_dir(const void* address) {
    Dl_info info{};
    // Any failure falls back to the program's folder.
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return program_dir();
    std::error_code ec;
    auto path = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) return program_dir();
    return path.parent_path();
}

} // namespace zyta::platform
