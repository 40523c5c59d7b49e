// siteUrls: the address of a page of the output folder from the site's
// root, as links between its pages write it: "/" for the top index.html,
// "/posts/hello/" for posts/hello/index.html (a folder's index stands for
// its folder), "/about.html" for any other page.
#pragma once

#include <string>
#include <string_view>

namespace pavimero {

// The site-root URL of the page `name`, relative to the output folder, its
// parts separated by "/".
std::string siteUrlOf(std::string_view name);

}  // namespace pavimero
