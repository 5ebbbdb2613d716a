/*
 * Tests the path from an enciphered ZIP archive to loaded cascades. The pieces are the XTEA block
 * cipher with its MD5-derived key, the in-memory resource file, the ZIP directory reader, and
 * load_cascades, which deciphers the archive, opens the ZIP, reads the wanted entries in the order
 * of the entry list and appends them to a CHaarLike model. Archives are built in the test with
 * build_zip and encipher_archive, so each case chooses names, contents, damage and password.
 * Further tests cover the debug messages on failure, the password setting and the archive embedded
 * in a loadable module.
 */
#include "cascade_test_util.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zyta/cascade/archive_writer.h>
#include <zyta/cascade/cascade_archive.h>
#include <zyta/cascade/resource_decrypt.h>
#include <zyta/cascade/resource_zip.h>
#include <zyta/diagnostics.h>
#include <zyta/dynamic_library.h>
#include <zyta/settings.h>

namespace zyta::cascade {
namespace {

// Copies the characters of `s` as bytes, with no terminating zero.
std::vector<uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

// Runs the block cipher both ways on one known vector, then checks the key derivation.
TEST(ArchiveCipher, XteaAndTheMd5Key) {
    // Published test vector (words as the algorithm sees them).
    const ArchiveKey key = {0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F};
    uint32_t v[2] = {0x41424344, 0x45464748};
    xtea_encipher_block(v, key);
    EXPECT_EQ(v[0], 0x497DF3D0u);
    EXPECT_EQ(v[1], 0x72612CB5u);
    xtea_decipher_block(v, key);
    EXPECT_EQ(v[0], 0x41424344u);
    EXPECT_EQ(v[1], 0x45464748u);

    // MD5("abc") = 900150983cd24fb0 d6963f7d28e17f72, as little-endian words.
    const ArchiveKey abc = archive_key("abc");
    // The digest bytes are read four at a time, low byte first: 90 01 50 98 gives the word
    // 0x98500190.
    EXPECT_EQ(abc, (ArchiveKey{0x98500190, 0xb04fd23c, 0x7d3f96d6, 0x727fe128}));
    // The password is cut to 198 bytes.
    EXPECT_EQ(archive_key_for(std::string(300, 'p')), archive_key(std::string(198, 'p')));
}

TEST(ArchiveCipher, BlocksAreLittleEndianWordsAndTheLastOneIsZeroFilled) {
    const ArchiveKey key = archive_key("Zk4rsK8b");
    // Thirteen bytes fill one 8-byte block and 5 bytes of the second, so 3 zero bytes complete the
    // second block before deciphering.
    const std::vector<uint8_t> data = bytes_of("0123456789abc"); // 13 bytes
    CResourceDecrypt d;
    ASSERT_TRUE(d.decipher(data.data(), data.size(), key));
    // The reported length stays 13, the input length, although 16 deciphered bytes are read below.
    EXPECT_EQ(d.length(), 13u);
    // Little-endian word: the bytes '0' '1' '2' '3' (0x30 to 0x33) give 0x33323130.
    auto word = [](const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    uint8_t padded[16] = {};
    std::copy(data.begin(), data.end(), padded);
    // Each block must equal a standalone decipher of that block with the same key, so no block
    // depends on the one before it.
    for (int b = 0; b < 2; ++b) {
        uint32_t v[2] = {word(padded + 8 * b), word(padded + 8 * b + 4)};
        xtea_decipher_block(v, key);
        EXPECT_EQ(word(d.data() + 8 * b), v[0]);
        EXPECT_EQ(word(d.data() + 8 * b + 4), v[1]);
    }
}

TEST(ResourceFile, ReadsSeeksAndCopiesLikeAFile) {
    const std::vector<uint8_t> bytes = bytes_of("abcdefghij");
    CResourceFile f;
    EXPECT_EQ(f.seek(0, CResourceFile::kSeekSet), -1) << "no data";
    // A read with no buffer only counts bytes; before any data it counts 0.
    EXPECT_EQ(f.read(nullptr, 4), 0u);
    ASSERT_TRUE(f.load_bytes(bytes));
    // load_bytes keeps a zero byte past the 10 bytes, so the data can be read as a C string.
    EXPECT_EQ(f.data()[10], 0) << "zero bytes behind the resource";
    // A count-only read reports 4 bytes but leaves the position at 0, as the next check shows.
    EXPECT_EQ(f.read(nullptr, 4), 4u);
    EXPECT_EQ(f.position(), 0u) << "counting only";
    char buf[16] = {};
    EXPECT_EQ(f.read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf), "abcd");
    // After the 4-byte read the position is 4, so +3 gives 7, and a 16-byte read then returns only
    // the 3 bytes left.
    EXPECT_EQ(f.seek(3, CResourceFile::kSeekCurrent), 7);
    EXPECT_EQ(f.read(buf, 16), 3u);
    EXPECT_EQ(f.seek(0, CResourceFile::kSeekEnd), 10);
    // Seeks past the end or before the start return -1 and keep the position at 10.
    EXPECT_EQ(f.seek(11, CResourceFile::kSeekSet), -1);
    EXPECT_EQ(f.seek(-11, CResourceFile::kSeekCurrent), -1);
    EXPECT_EQ(f.position(), 10u);
    // copy_out gives a separate buffer that also ends in zeros: copy[11] shows at least two zero
    // bytes follow the 10 data bytes.
    auto copy = f.copy_out();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.get())), "abcdefghij");
    EXPECT_EQ(copy[11], 0);

    // attach takes outside memory as it stands: data() is the very pointer passed in.
    f.attach(bytes.data() + 2, 3);
    EXPECT_EQ(f.data(), bytes.data() + 2);
    EXPECT_EQ(f.length(), 3u);
    f.release();
    EXPECT_FALSE(f.has_data());

    // Module loads fail for id 0, for an empty type and for a resource this test program does not
    // hold.
    EXPECT_FALSE(f.load(this_module(), 0, "CERT"));
    EXPECT_FALSE(f.load(this_module(), 12000, ""));
    EXPECT_FALSE(f.load(this_module(), 12000, "CERT")) << "this test has no such resource";
}

// The window size marks each cascade, so tests can tell which entry landed at which index by
// window_width.
std::string cascade_file(int window) {
    return test::cascade_text(test::always_cascade(window));
}

// EXPECT_TRUE is used rather than ASSERT_TRUE because gtest allows ASSERT_* only in functions that
// return void.
std::vector<uint8_t> make_archive(const std::vector<ArchiveFile>& files,
                                  std::string_view password = kDefaultArchivePassword) {
    auto zip = build_zip(files);
    EXPECT_TRUE(zip);
    return encipher_archive(*zip, password);
}

TEST(CascadeArchive, LoadsTheWantedEntriesInOrderSkippingWhatIsMissing) {
    // Names in another case are found; the closed-hand cascade is missing, so the rotated
    // hand moves down to index 1; a copy in a folder, a folder with a wanted name and an
    // entry without a cascade count for nothing.
    const auto archive = make_archive({
        {"ROTATE_hands.xml", bytes_of(cascade_file(30))},
        {"cascades/close_hands.xml", bytes_of(cascade_file(40))},
        {"side_hands.xml/", {}},
        {"rotate_close_hands.xml", bytes_of("<stages></stages>")},
        {"Haarcascade_Hands.XML", bytes_of(cascade_file(24))},
    });
    CHaarLike model;
    model.read(cascade_file(50)); // emptied by the load
    // The result counts the loaded cascades, and model order follows kHandCascadeEntries, not
    // archive order: the last archive entry (window 24) becomes index 0.
    EXPECT_EQ(load_cascades(model, archive, kHandCascadeEntries, kDefaultArchivePassword), 2);
    ASSERT_EQ(model.cascade_count(), 2);
    EXPECT_EQ(model.cascade(0).window_width, 24);
    EXPECT_EQ(model.cascade(1).window_width, 30);

    // The listing holds all five entries, including the folder and the entry without a cascade,
    // and marks the name with a trailing slash as a directory.
    auto listing = list_archive(archive, kDefaultArchivePassword);
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->size(), 5u);
    EXPECT_TRUE((*listing)[2].is_directory);
}

// "prefix" and the number. (Appended: GCC 12 warns wrongly about `"e" + std::to_string(i)` at
// -O3.)
std::string numbered(const char* prefix, int i) {
    std::string text = prefix;
    return text += std::to_string(i);
}

// Entries are described and extracted in any order; walking them in order reads the archive's
// directory once, not once per entry.
TEST(ResourceZip, WalkingTheEntriesInOrderReadsTheDirectoryOnce) {
    // With 2000 entries the directory is large enough that reading it once per entry would push
    // bytes_read far past the archive size.
    std::vector<ArchiveFile> files;
    for (int i = 0; i < 2000; ++i)
        files.push_back({numbered("e", i), bytes_of(numbered("entry ", i))});
    const auto zip_bytes = build_zip(files);
    ASSERT_TRUE(zip_bytes);
    CResourceZip zip;
    ASSERT_TRUE(zip.open(zip_bytes->data(), zip_bytes->size()));
    ASSERT_EQ(zip.entry_count(), 2000);
    for (int i = 0; i < 2000; ++i) {
        auto info = zip.entry_info(i);
        ASSERT_TRUE(info) << i;
        EXPECT_EQ(info->name, numbered("e", i));
    }
    // Below twice the archive size: one pass over the directory plus the local data, not one pass
    // per entry.
    EXPECT_LT(zip.bytes_read(), 2 * zip_bytes->size());

    // Jumps backwards, repeats 7 and returns to 0, so extraction must not depend on the walk
    // order.
    for (int i : {1999, 7, 7, 8, 0, 1234}) {
        uint8_t text[32] = {};
        // Extract returns the stored length. The buffer is zeroed and 32 bytes long, so the
        // longest text, "entry 1999" (10 characters), stays terminated.
        ASSERT_EQ(zip.extract(i, text, sizeof text), int64_t(files[std::size_t(i)].bytes.size()))
            << i;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), numbered("entry ", i));
    }
}

TEST(CascadeArchive, WhatIsNotAnArchiveLoadsNothing) {
    const auto archive = make_archive({{"frontalface_alt2.xml", bytes_of(cascade_file(20))}});
    // Drops the last 13 bytes of a valid archive.
    std::vector<uint8_t> cut(archive.begin(), archive.end() - 13);
    std::vector<uint8_t> noise(4096);
    // Deterministic noise: each byte is the top 8 bits of i times a fixed multiplier, so every run
    // sees the same bytes.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 2654435761u >> 24);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string password;
    } cases[] = {
        {"wrong password", archive, "another"},
        {"cut short", cut, std::string(kDefaultArchivePassword)},
        {"noise", noise, std::string(kDefaultArchivePassword)},
        {"nothing", {}, std::string(kDefaultArchivePassword)},
    };
    for (const auto& c : cases) {
        CHaarLike model;
        model.read(cascade_file(50));
        // The model already holds one cascade from read, so a count of 0 afterwards shows that a
        // failed load also empties it.
        EXPECT_EQ(load_cascades(model, c.bytes, kFaceCascadeEntries, c.password), 0) << c.what;
        EXPECT_EQ(model.cascade_count(), 0) << c.what;
    }
    CHaarLike model;
    // Control case: the same archive with the right password loads its one entry, so the failures
    // above come from the inputs.
    EXPECT_EQ(load_cascades(model, archive, kFaceCascadeEntries, kDefaultArchivePassword), 1);
}

// One damaged entry costs only itself: extraction gives the others and names it, and the
// load step reads the cascades of the others.
TEST(CascadeArchive, ADamagedEntryCostsOnlyItself) {
    std::vector<ArchiveFile> files = {{"haarcascade_hands.xml", bytes_of(cascade_file(24))},
                                      {"close_hands.xml", bytes_of(cascade_file(30))},
                                      {"rotate_hands.xml", bytes_of(cascade_file(40))}};
    auto zip = build_zip(files);
    ASSERT_TRUE(zip);
    // The byte is flipped before enciphering, so the archive itself deciphers and opens and only
    // entry 1 fails to read back.
    ASSERT_TRUE(test::damage_zip_entry(*zip, 1));
    const auto archive = encipher_archive(*zip, kDefaultArchivePassword);

    // Extraction returns the readable files in archive order and names the damaged ones apart from
    // them.
    auto extracted = extract_archive(archive, kDefaultArchivePassword);
    ASSERT_TRUE(extracted);
    ASSERT_EQ(extracted->files.size(), 2u);
    EXPECT_EQ(extracted->files[0].name, "haarcascade_hands.xml");
    EXPECT_EQ(extracted->files[0].bytes, files[0].bytes);
    EXPECT_EQ(extracted->files[1].name, "rotate_hands.xml");
    EXPECT_EQ(extracted->damaged, std::vector<std::string>{"close_hands.xml"});

    CHaarLike model;
    // close_hands fails, so rotate_hands (window 40) moves up to index 1 behind haarcascade_hands.
    EXPECT_EQ(load_cascades(model, archive, kHandCascadeEntries, kDefaultArchivePassword), 2);
    EXPECT_EQ(model.cascade(1).window_width, 40);
}

// Without its cascades detection finds nothing, so an archive that does not open says so on
// the debug output, and whether the built-in password or the setting's was used.
TEST(CascadeArchive, AnArchiveThatDoesNotOpenSaysSoOnTheDebugOutput) {
    const auto archive = make_archive({{"frontalface_alt2.xml", bytes_of(cascade_file(20))}});
    // The debug setting is read again after the environment changes so that it takes effect in
    // this process.
    setenv("ZYTA_DEBUG", "1", 1);
    platform::reload_debug_setting();
    CHaarLike model;
    ::testing::internal::CaptureStderr();
    // A password other than the default, so the message names the setting that supplied it.
    load_cascades(model, archive, kFaceCascadeEntries, "another");
    const std::string wrong = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    // The default password with bytes that are not an archive, so the message names the built-in
    // password.
    load_cascades(model, bytes_of("not an archive at all"), kFaceCascadeEntries,
                  kDefaultArchivePassword);
    const std::string broken = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    load_cascades(model, archive, kFaceCascadeEntries, kDefaultArchivePassword);
    const std::string good = ::testing::internal::GetCapturedStderr();
    // Restored and read again so later tests run without debug output.
    unsetenv("ZYTA_DEBUG");
    platform::reload_debug_setting();

    EXPECT_NE(wrong.find("\"ArchivePassword\" in Software\\Brivane\\karsk"), std::string::npos)
        << wrong;
    EXPECT_NE(wrong.find("no cascades loaded"), std::string::npos) << wrong;
    EXPECT_NE(broken.find("built-in password"), std::string::npos) << broken;
    EXPECT_EQ(good, "");
}

// The password is a setting; the default applies while it is unset or empty.
TEST(CascadeArchive, PasswordComesFromTheSettingsStore) {
    // A config directory per process keeps the written setting away from the user's own settings
    // and from parallel runs.
    const auto dir =
        std::filesystem::temp_directory_path() / ("cascade_settings_" + std::to_string(::getpid()));
    const char* old = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    EXPECT_EQ(archive_password(), kDefaultArchivePassword);
    ASSERT_TRUE(
        platform::settings::set_string(kArchivePasswordKey, kArchivePasswordValue, "s3cret"));
    EXPECT_EQ(archive_password(), "s3cret");
    // Setting the value to an empty string brings back the default rather than an empty password.
    ASSERT_TRUE(platform::settings::set_string(kArchivePasswordKey, kArchivePasswordValue, ""));
    EXPECT_EQ(archive_password(), kDefaultArchivePassword);
    // Puts back the earlier value, or removes the variable if there was none.
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(dir);
}

TEST(CascadeArchive, TheEmbeddedArchiveHoldsTheShippedCascades) {
    platform::DynamicLibrary module;
    ASSERT_TRUE(module.open(CASCADE_TEST_MODULE)) << module.error();
    auto load = module.function<int(int, int*)>("test_module_load");
    ASSERT_NE(load, nullptr);
    int stages = 0;
    // Called with 1, the module loads one cascade of 20 stages.
    EXPECT_EQ(load(1, &stages), 1);
    EXPECT_EQ(stages, 20);
    // Every hand cascade in data/cascades is packed and loads.
    int shipped = 0;
    // Adds 1 for each hand entry present as a source file (bool converts to 0 or 1).
    for (std::string_view entry : kHandCascadeEntries)
        shipped += std::filesystem::exists(std::string(ZYTA_SOURCE_DIR) + "/data/cascades/" +
                                           std::string(entry));
    EXPECT_EQ(load(0, &stages), shipped);
    // Every run loads afresh: nothing is duplicated.
    EXPECT_EQ(load(1, &stages), 1);

    // This program has no resource 12000: its load step finds nothing.
    CHaarLike model;
    // The depth archive resource id is looked up in this test program, which lacks it, so the load
    // gives 0.
    EXPECT_EQ(
        load_cascades_from_module(model, this_module(), kDepthArchiveResource, kFaceCascadeEntries),
        0);
}

#ifdef ZYTACAM_LIBRARY
// The depth library carries the shipped archive byte for byte, and the load step reads the
// face cascade from those bytes.
TEST(CascadeArchive, TheDepthLibraryCarriesTheArchive) {
    const std::string library = test::read_file(ZYTACAM_LIBRARY);
    const std::string archive = test::read_file(ZYTA_CASCADE_ARCHIVE);
    ASSERT_FALSE(archive.empty());
    // Finds the archive's bytes as one contiguous run inside the library file.
    const std::size_t at = library.find(archive);
    ASSERT_NE(at, std::string::npos);
    const auto* embedded = reinterpret_cast<const uint8_t*>(library.data() + at);
    CHaarLike model;
    // Loads straight from the bytes inside the library buffer at the found offset.
    EXPECT_EQ(load_cascades(model, {embedded, archive.size()}, kFaceCascadeEntries,
                            kDefaultArchivePassword),
              1);
    ASSERT_EQ(model.cascade_count(), 1);
    // 20 stages, the same count the reader test finds in the shipped face cascade.
    EXPECT_EQ(model.cascade(0).stages.size(), 20u);
}
#endif

} // namespace
} // namespace zyta::cascade
