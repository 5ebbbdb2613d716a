// zyta-platform: shows what the platform layer sees on this machine (clocks, USB devices,
// the emulator, settings) and reads or writes settings values.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <zyta/clock.h>
#include <zyta/diagnostics.h>
#include <zyta/settings.h>
#include <zyta/text_numbers.h>
#include <zyta/usb_presence.h>
#include <zyta/yuy2.h>

namespace {

namespace p = zyta::platform;

const char kUsage[] =
    "usage: zyta-platform [COMMAND]\n"
    "\n"
    "Shows what the platform layer of the hand-control system sees on this machine.\n"
    "\n"
    "commands:\n"
    "  info                          clocks, USB devices, emulator and settings (default)\n"
    "  usb                           USB instance ids as plug detection sees them\n"
    "  get KEY NAME                  print a settings value (number or text)\n"
    "  set KEY NAME VALUE            store a text value\n"
    "  set-number KEY NAME NUMBER    store a 32-bit number\n"
    "  --help                        this text\n"
    "\n"
    "KEY is a registry-style path such as 'Software\\Brivane\\karsk'; it is kept in\n"
    "$XDG_CONFIG_HOME (default ~/.config) as Brivane/karsk.ini.\n"
    "\n"
    "environment: ZYTA_EMULATOR (emulated devices), ZYTA_SYSFS_ROOT (sysfs root),\n"
    "ZYTA_DEBUG=1 (debug lines on standard error)\n";

// Prints what the platform layer reports: clocks, emulator, sysfs root, debug state and the karsk
// settings file. It then lists the USB devices and times the YUY2-to-BGR conversion.
int info() {
    std::printf("tick counter      %u ms\n", p::tick_count());
    std::printf("process clock     %u ms\n", p::process_time());
    const char* emulator = std::getenv("ZYTA_EMULATOR");
    std::printf("emulator          %s\n",
                p::usb::emulator_active() ? emulator : "off (real devices)");
    std::printf("sysfs root        %s\n", p::usb::sysfs_root().c_str());
    std::printf("debug output      %s\n",
                p::debug_enabled() ? "on" : "off (ZYTA_DEBUG=1 turns it on)");
    // Prints "?" when no settings file can be derived from the key.
    auto settings_file = p::settings::file_for_key("Software\\Brivane\\karsk");
    std::printf("settings (karsk)  %s\n", settings_file ? settings_file->c_str() : "?");

    auto ids = p::usb::list_instance_ids();
    // The count always comes from list_instance_ids. Without the emulator, the listing below comes
    // from sysfs and adds manufacturer and product.
    std::printf("USB devices       %zu\n", ids.size());
    if (!p::usb::emulator_active()) {
        for (const auto& d : p::usb::list_sysfs_devices())
            std::printf("  %-40s %s %s\n", d.instance_id.c_str(), d.manufacturer.c_str(),
                        d.product.c_str());
    } else {
        for (const auto& id : ids) std::printf("  %s\n", id.c_str());
    }

    // The colour conversion every camera frame goes through, timed on a 640 x 480 frame.
    constexpr int kW = 640, kH = 480;
    std::vector<uint8_t> yuy2(kW * kH * 2), bgr(p::bgr24_stride(kW) * kH);
    // The byte index times 7, wrapping at 256, gives varied input rather than a constant frame.
    for (std::size_t i = 0; i < yuy2.size(); ++i) yuy2[i] = static_cast<uint8_t>(i * 7);
    auto t0 = std::chrono::steady_clock::now();
    constexpr int kRounds = 50;
    // The time printed is the average over 50 conversions.
    for (int i = 0; i < kRounds; ++i)
        p::yuy2_to_bgr24(yuy2.data(), kW, kH, bgr.data(), p::bgr24_stride(kW), true);
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
        kRounds;
    std::printf("YUY2 -> BGR       %.3f ms per 640x480 frame\n", ms);
    return 0;
}

// Exits with 2 for a key that maps to no settings file, 1 when the value is not set, and 0 after
// printing it.
int get(const char* key, const char* name) {
    if (!p::settings::file_for_key(key)) {
        std::fprintf(stderr, "zyta-platform: '%s' is not a valid key path\n", key);
        return 2;
    }
    if (auto text = p::settings::get_string(key, name)) {
        std::printf("%s\n", text->c_str());
        return 0;
    }
    std::fprintf(stderr, "zyta-platform: %s\\%s is not set\n", key, name);
    return 1;
}

int set(const char* key, const char* name, const char* value, bool number) {
    bool ok = false;
    std::string error;
    if (number) {
        auto v = p::parse_int(value);
        // Accepts INT32_MIN to UINT32_MAX. A negative number is converted modulo 2^32, so -1 is
        // stored as 4294967295.
        if (!v || *v < INT32_MIN || *v > UINT32_MAX) {
            std::fprintf(stderr, "zyta-platform: '%s' is not a 32-bit number\n", value);
            return 2;
        }
        ok = p::settings::set_dword(key, name, static_cast<uint32_t>(*v), &error);
    } else {
        ok = p::settings::set_string(key, name, value, &error);
    }
    // `error` holds the reason the settings layer gave.
    if (!ok) {
        std::fprintf(stderr, "zyta-platform: %s\\%s not stored: %s\n", key, name, error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

// With no arguments, or with info, the program runs info.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "info") return info();
    const std::string& cmd = args[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (cmd == "usb" && args.size() == 1) {
        for (const auto& id : p::usb::list_instance_ids()) std::printf("%s\n", id.c_str());
        return 0;
    }
    // argv is one ahead of args, so argv[2] and argv[3] are args[1] and args[2], the KEY and NAME.
    if (cmd == "get" && args.size() == 3) return get(argv[2], argv[3]);
    if (cmd == "set" && args.size() == 4) return set(argv[2], argv[3], argv[4], false);
    if (cmd == "set-number" && args.size() == 4) return set(argv[2], argv[3], argv[4], true);
    // Any other command or wrong argument count prints the usage on standard error and exits with
    // 2.
    std::fprintf(stderr, "zyta-platform: bad arguments\n\n%s", kUsage);
    return 2;
}
