// The cascade archive: the cascade files ship as one ZIP archive, enciphered with the
// archive cipher, embedded in each hand library as a module resource. A detector's load step
// deciphers it with the archive password, opens it in memory and reads the entries it wants,
// in order, into its CHaarLike model.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <zyta/cascade/haar_like.h>
#include <zyta/cascade/resource_file.h>
#include <zyta/cascade/xtea.h>

namespace zyta::cascade {

inline constexpr int kDepthArchiveResource = 12000; // in libZytacam_CAM
inline constexpr int kWebcamArchiveResource = 6008; // in libFendralDLL
inline constexpr const char* kArchiveResourceType = "CERT";

// Entries of the hand detector, by cascade index (a missing entry moves the later ones
// down), and of the face detector.
inline constexpr std::array<std::string_view, 5> kHandCascadeEntries = {
    "haarcascade_hands.xml", "close_hands.xml", "rotate_hands.xml", "rotate_close_hands.xml",
    "side_hands.xml"};
inline constexpr std::array<std::string_view, 1> kFaceCascadeEntries = {"frontalface_alt2.xml"};

// The archive password: string value "ArchivePassword" under key "Software\Brivane\karsk"
// of the settings store, or the built-in default when it is missing or empty.
inline constexpr std::string_view kArchivePasswordKey = "Software\\Brivane\\karsk";
inline constexpr std::string_view kArchivePasswordValue = "ArchivePassword";
inline constexpr std::string_view kDefaultArchivePassword = "Zk4rsK8b";
std::string archive_password();
// The key of a password as the archive uses it: its bytes (at most 198) through MD5.
ArchiveKey archive_key_for(std::string_view password);

// Entries larger than this are not cascade files and are skipped unread.
inline constexpr std::size_t kMaxEntryBytes = 64u << 20;

// Empties `model`, deciphers `enciphered` with `password`, and reads each of `entries`
// (names compared without regard to case, the first match wins, folders and unreadable
// entries skipped) into the model in the given order. Returns the number of cascades read;
// nothing read (0) when the bytes do not decipher to an archive.
int load_cascades(CHaarLike& model, std::span<const uint8_t> enciphered,
                  std::span<const std::string_view> entries, std::string_view password);

// The detector load step: the same from resource (number, "CERT") of `module`, with the
// password from the settings store.
int load_cascades_from_module(CHaarLike& model, ModuleHandle module, int number,
                              std::span<const std::string_view> entries);

} // namespace zyta::cascade
