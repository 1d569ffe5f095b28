/*
 * Brings PNG bytes and in-memory drawings to one RGB form, so the same pixel checks serve both.
 * Ink is counted by exact comparison with the background colour, so even a faint blend counts.
 */
#include "decoded_picture.hpp"

#include "preview/preview.hpp"
#include "support/scene_files.hpp"

#include <stb_image.h>

#include <memory>
#include <stdexcept>

Pixel DecodedPicture::at(int x, int y) const
{
    // In a picture 4 wide, (1, 2) starts at byte (2 * 4 + 1) * 3 = 27. Keep x below the width: x =
    // 4 would index the next row's first pixel.
    const std::uint8_t* p = &pixels.at((static_cast<std::size_t>(y) * width + x) * 3);
    return {p[0], p[1], p[2]};
}

DecodedPicture decodePng(const std::string& bytes)
{
    DecodedPicture picture;
    int channels = 0;
    // Asking for 3 channels makes stb_image convert grey or alpha files to RGB; `channels` still
    // receives the file's own count.
    std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                              static_cast<int>(bytes.size()), &picture.width, &picture.height,
                              &channels, 3),
        stbi_image_free);
    if (!decoded)
        throw std::runtime_error("the PNG does not decode");
    picture.pixels.assign(decoded.get(), decoded.get() + picture.width * picture.height * 3);
    return picture;
}

DecodedPicture readPng(const std::filesystem::path& path)
{
    return decodePng(readFileBytes(path));
}

DecodedPicture asDecoded(const RgbImage& image)
{
    return {image.width, image.height, image.pixels};
}

bool isBackground(const Pixel& p)
{
    return packRgb(p.r, p.g, p.b) == kPreviewBackground;
}

std::size_t inkIn(const DecodedPicture& picture, const PixelBox& box)
{
    std::size_t count = 0;
    for (int y = box.top; y < box.top + box.height; ++y)
        for (int x = box.left; x < box.left + box.width; ++x)
            count += !isBackground(picture.at(x, y));
    return count;
}
