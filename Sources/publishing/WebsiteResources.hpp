#pragma once
// The fixed files of the website page, embedded into the program when it is built (the
// definitions are made by CMake from Sources/publishing/web/).
#include <string_view>

namespace WebsiteResources {

// The page: the document with a {{name}} marker wherever the generator inserts something.
std::string_view page();
// The search box of the page header.
std::string_view searchBox();
// The stylesheet that reads the theme's colour variables.
std::string_view stylesheet();
// The viewer script that draws the chart and runs the drawer and the search.
std::string_view viewerScript();

}  // namespace WebsiteResources
