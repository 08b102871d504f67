// The local page table made from pages/ when the program was built.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "permissions/local_page_table.hpp"
#include "support/base64.hpp"

namespace {

using mv::permissions::LocalPageTable;
using mv::permissions::lookup_local_page;

// Reads a file below the directory named by MV_SOURCE_DIR in binary mode, so bytes compare
// exactly; without the variable it returns an empty string.
std::string read_source_file(const std::string& relative) {
    const char* root = std::getenv("MV_SOURCE_DIR");
    if (root == nullptr) return {};
    std::ifstream in(std::filesystem::path(root) / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Formats a hash as a CSP source: "'sha256-", then the base64 of the 32-byte digest, then a quote,
// giving 8 + 44 + 1 = 53 characters.
std::string script_hash(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return "'sha256-" + mv::base64::encode(std::string_view(reinterpret_cast<char*>(digest),
                                                            sizeof digest)) +
           "'";
}

// The expected paths, in the order that paths() must return them.
constexpr const char* kPagePaths[] = {"/setup.html",   "/setup.js", "/settings.html",
                                      "/settings.js",  "/error.html", "/error.js",
                                      "/common.css",   "/common.js"};

// Chooses the type by suffix alone; anything that is neither .js nor .css counts as HTML.
std::string_view expected_type(std::string_view path) {
    if (path.ends_with(".js")) return "text/javascript";
    if (path.ends_with(".css")) return "text/css";
    return "text/html";
}

TEST(LocalPages, HoldsExactlyTheLocalPages) {
    auto table = LocalPageTable::builtin();
    EXPECT_EQ(table.paths(), std::vector<std::string_view>(std::begin(kPagePaths), std::end(kPagePaths)));
}

TEST(LocalPages, RestoresEachPageByteForByteOnEveryLookup) {
    // Without the variable, every comparison would be against an empty string, so the test stops
    // here with a clear cause.
    ASSERT_NE(std::getenv("MV_SOURCE_DIR"), nullptr);
    for (const char* path : kPagePaths) {
        auto page = lookup_local_page(path);
        ASSERT_TRUE(page.has_value()) << path;
        EXPECT_FALSE(page->content.empty()) << path;
        EXPECT_EQ(page->content, read_source_file(std::string("pages") + path)) << path;
        EXPECT_EQ(page->mime_type, expected_type(path));
        // A second lookup must give the same bytes, so restoring a page neither depends on nor
        // changes earlier lookups.
        EXPECT_EQ(lookup_local_page(path)->content, page->content);
    }
}

// Lookup matches exactly: a root, empty, relative, case-changed, trailing-slash, query or dot-dot
// path finds nothing.
TEST(LocalPages, FindsNothingElse) {
    for (const char* path : {"/", "", "/index.html", "setup.html", "/SETUP.HTML", "/setup.html/",
                             "/setup.js?x", "/../pages/setup.html", "/common.css/", "/COMMON.JS"}) {
        EXPECT_FALSE(lookup_local_page(path).has_value()) << path;
    }
}

TEST(LocalPages, ScriptHashesAreTheSha256OfTheDecompressedScripts) {
    auto table = LocalPageTable::builtin();
    auto hashes = table.script_hashes();
    ASSERT_EQ(hashes.size(), 4u);
    EXPECT_EQ(hashes[0], script_hash(table.lookup("/setup.js")->content));
    EXPECT_EQ(hashes[1], script_hash(table.lookup("/settings.js")->content));
    EXPECT_EQ(hashes[2], script_hash(table.lookup("/error.js")->content));
    EXPECT_EQ(hashes[3], script_hash(table.lookup("/common.js")->content));
    for (auto hash : hashes) EXPECT_EQ(hash.size(), 53u);
    EXPECT_EQ(table.csp_hashes("/setup.html"), std::vector<std::string>(hashes.begin(), hashes.end()));
}

}  // namespace
