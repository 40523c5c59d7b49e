// benchSites: writes the synthetic sites the benchmarks build, the same
// bytes for the same workload, size and seed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pavimero {

// Writes `root`/webInput for `workload` ("listing", "pages", "assets",
// "site", or, in edition 2, "includes": repeated pages whose template
// includes a header and a footer, "pasted": the same with the header and
// footer pasted into the template, and "links": repeated pages of about 4 KB
// with 20 internal links each, 2 of them to fragments, to other pages and
// files of the site; "blog": Markdown posts, and "broken" the same with 12
// broken links in each; "brokenPost": one post of `n` broken links,
// "brokenPage": one page of `n` broken links through a template, "deep":
// one page of `n` nested elements; "tagged": the blog's posts with 3 of 50
// tags each and links to the previous and next post, a page per tag and an
// archive of the posts, both paginated by 20, and an index of the tags) with `n` entries or files.
// Returns false for an unknown workload.
bool writeBenchSite(std::string_view workload, std::uint64_t n, std::uint64_t seed,
                    const std::filesystem::path& root);

// Writes under `root` a Hugo site of the same posts as the "blog" workload
// for `n` and `seed`, with layouts that make the same pages (a post page
// between a header and a footer, a home page of the newest ten).
bool writeHugoSite(std::uint64_t n, std::uint64_t seed, const std::filesystem::path& root);

// Writes under `root` a Hugo site of the same posts as the "tagged" workload
// for `n` and `seed`, with layouts that make the same pages: its taxonomy of
// tags, its pagination by 20 for the tags and the section of posts, and
// each post's links to its neighbours in the section.
bool writeTaggedHugoSite(std::uint64_t n, std::uint64_t seed, const std::filesystem::path& root);

// Makes the site under `root` one of edition 2: "edition": 2 in its
// configuration, nothing else changed.
void makeEditionTwo(const std::filesystem::path& root);

// Turns the link check of the site under `root` off ("checkLinks": false).
void turnLinkCheckOff(const std::filesystem::path& root);

// One data file of `n` listing entries, as the listing workload writes it.
std::string listingData(std::uint64_t n, std::uint64_t seed);

// The card template of the listing workload: about 600 bytes, every field.
std::string cardTemplate();

}  // namespace pavimero
