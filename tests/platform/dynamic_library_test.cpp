/*
 * Checks DynamicLibrary and the folder helpers. A closed library finds no symbols, a failed open
 * leaves an error naming the path, and a missing symbol sets an error. Moving hands the open
 * library over and leaves the source closed.
 */
#include <gtest/gtest.h>
#include <zyta/dynamic_library.h>

namespace zyta::platform {
namespace {

TEST(DynamicLibrary, BindsByNameAndReportsMissingPieces) {
    DynamicLibrary lib;
    EXPECT_EQ(lib.symbol("anything"), nullptr);
    EXPECT_FALSE(lib.open("/nonexistent/libnothing.so"));
    EXPECT_NE(lib.error().find("libnothing"), std::string::npos) << lib.error();
    ASSERT_TRUE(lib.open(TEST_MODULE_PATH)) << lib.error();
    EXPECT_NE(lib.symbol("test_module_resource_size"), nullptr);
    EXPECT_EQ(lib.symbol("no_such_export"), nullptr);
    EXPECT_FALSE(lib.error().empty());
    DynamicLibrary moved = std::move(lib);
    EXPECT_TRUE(moved.is_open());
    EXPECT_FALSE(lib.is_open()); // NOLINT(bugprone-use-after-move): moved-from is closed
}

TEST(DynamicLibrary, ProgramAndModuleFolders) {
    EXPECT_TRUE(std::filesystem::exists(program_dir() / "platform_tests"));
    DynamicLibrary lib;
    ASSERT_TRUE(lib.open(TEST_MODULE_PATH));
    // Given an address inside the library, module_dir gives that library's folder, compared in
    // canonical form.
    EXPECT_EQ(module_dir(lib.symbol("test_module_resource_size")),
              std::filesystem::canonical(TEST_MODULE_PATH).parent_path());
}

} // namespace
} // namespace zyta::platform
