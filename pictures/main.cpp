// make pictures: writes the documentation's pictures of the real LUNIVAR.EXE into a folder.
#include "pictures/pictures.h"

#include <cstdio>
#include <string>

// Takes the folder and an optional font from the command line, sets the default program before any
// picture runs it, and leaves the work to MakePictures.
int main(int argc, char** argv)
{
    pcsim::SetDefaultProgram(LUNIVAR_EXE);
    std::string font = pictures::DefaultFontPath, dir;
    // An unknown option, a second folder or a --font without a value clears the folder, which
    // leads to the usage text.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--font" && i + 1 < argc)
            font = argv[++i];
        else if (dir.empty() && a[0] != '-')
            dir = a;
        else
            dir.clear(), i = argc;
    }
    if (dir.empty()) {
        fprintf(stderr, "usage: lunivar_pictures [--font FONT.psf[.gz]] FOLDER\n"
                        "  writes help.png, install.png and timeline.svg of %s\n", LUNIVAR_EXE);
        return 2;
    }
    std::string error;
    if (!pictures::MakePictures(dir, font, error)) {
        fprintf(stderr, "lunivar_pictures: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
