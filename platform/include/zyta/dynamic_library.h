// Binding a library by file name at run time (dlopen/dlsym), and the folders programs and
// libraries live in, so that a program finds the libraries and data installed beside it.
#pragma once

#include <filesystem>
#include <string>
#include <zyta/export.h>

namespace zyta::platform {

class ZYTA_PLATFORM_API DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads the library (symbols resolved now); on failure returns false and keeps the
    // loader's message in error().
    bool open(const std::filesystem::path& file);
    void close();
    bool is_open() const { return handle_ != nullptr; }

    // The address of an exported name, or null (error() says why).
    void* symbol(const char* name);
    template <typename F> F* function(const char* name) {
        return reinterpret_cast<F*>(symbol(name));
    }

    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

// The folder of the running program (from /proc/self/exe).
ZYTA_PLATFORM_API std::filesystem::path program_dir();

// The folder of the module (library or program) that contains `address`.
ZYTA_PLATFORM_API std::filesystem::path module_dir(const void* address);

} // namespace zyta::platform
