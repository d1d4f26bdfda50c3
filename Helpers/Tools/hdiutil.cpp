// The disk-image tool:
//   hdiutil attach -readonly -nobrowse -plist IMAGE   unpacks the image read-only into the
//                                                    user's volumes folder and prints a
//                                                    property list naming the mount point
//   hdiutil detach DEVICE                             removes an attached volume
//   hdiutil create -srcfolder FOLDER IMAGE            packs a folder into a new image
// Failures print one line to standard error and end with status 1.
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "updater/DiskImage.hpp"

namespace {

int fail(const std::string& verb, const std::string& message)
{
    std::cerr << "hdiutil: " << verb << " failed - " << message << "\n";
    return 1;
}

int usage()
{
    std::cerr << "Usage: hdiutil attach -readonly -nobrowse -plist IMAGE\n"
                 "       hdiutil detach DEVICE\n"
                 "       hdiutil create -srcfolder FOLDER IMAGE\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty())
        return usage();
    const std::string& verb = arguments[0];
    try {
        if (verb == "attach") {
            // The three options, each once, in any order, then the image.
            const std::set<std::string> options(arguments.begin() + 1, arguments.end() - 1);
            if (arguments.size() != 5 || options != std::set<std::string>{"-readonly", "-nobrowse", "-plist"})
                return usage();
            const auto mountPoint = DiskImage::attach(arguments[4], DiskImage::volumesFolder());
            std::cout << DiskImage::attachedPropertyList(mountPoint);
            return 0;
        }
        if (verb == "detach") {
            if (arguments.size() != 2)
                return usage();
            DiskImage::detach(arguments[1], DiskImage::volumesFolder());
            std::cout << "\"" << arguments[1] << "\" ejected.\n";
            return 0;
        }
        if (verb == "create") {
            if (arguments.size() != 4 || arguments[1] != "-srcfolder")
                return usage();
            DiskImage::create(arguments[2], arguments[3]);
            std::cout << "created: " << arguments[3] << "\n";
            return 0;
        }
    } catch (const std::exception& error) {
        return fail(verb, error.what());
    }
    return usage();
}
