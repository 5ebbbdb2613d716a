/*
 * Checks find_module_resource, which finds a resource by number and case-insensitive type in the
 * module that calls it. The test binary's 4711 is a 20-byte payload, while the test module's 4711
 * holds that module's own source file.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <zyta/dynamic_library.h>
#include <zyta/resources.h>

namespace zyta::platform {
namespace {

TEST(Resources, EmbeddedFileIsFoundByNumberAndTypeOnlyInItsOwnModule) {
    auto bytes = find_module_resource(4711, "test"); // type ignores case
    // The length of 20 keeps the embedded zero byte and the bytes after it.
    const std::string expected("resource payload\x00\x01\x02\xff", 20);
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), expected);
    EXPECT_TRUE(find_module_resource(4712, "TEST").empty());
    EXPECT_TRUE(find_module_resource(4711, "CERT").empty());

    DynamicLibrary module;
    ASSERT_TRUE(module.open(TEST_MODULE_PATH)) << module.error();
    auto size = module.function<std::size_t()>("test_module_resource_size");
    ASSERT_NE(size, nullptr);
    std::ifstream source(TEST_MODULE_SOURCE, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(source)), {});
    // The module's lookup returns its own resource, while the lookup below from this binary still
    // gives the 20 bytes.
    EXPECT_EQ(size(), text.size()) << "the other module sees its own resource 4711";
    EXPECT_EQ(find_module_resource(4711, "TEST").size(), expected.size());
}

} // namespace
} // namespace zyta::platform
