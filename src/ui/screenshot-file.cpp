/*
 * Turns window pixels into an image, then PNG bytes, then puts those bytes on the clipboard or in
 * a file. The functions share no state; a failed step hands on an invalid image or an empty block,
 * and the last steps answer that with false.
 */
#include "ui/screenshot-file.h"

#include "app/atomic-file.h"

namespace screenshot
{
juce::File freeFile (const juce::File& folder, const juce::Time& time, const juce::StringArray& taken)
{
    const auto stem = "Screenshot " + time.formatted ("%Y-%m-%d %H-%M-%S");
    auto file = folder.getChildFile (stem + ".png");
    // With the plain name on disk and "_2" in taken, the result is "_3". The entries in taken must
    // be full paths to match.
    for (int n = 2; file.exists() || taken.contains (file.getFullPathName()); ++n)
        file = folder.getChildFile (stem + "_" + juce::String (n) + ".png");
    return file;
}

juce::Image imageFromPixels (const platform::WindowPixels& pixels)
{
    if (pixels.width <= 0 || pixels.height <= 0)
        return {};
    juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            data.setPixelColour (x, y, juce::Colour (pixels.argb[(size_t)y * (size_t)pixels.width + (size_t)x]));
    return image;
}

juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (!image.isValid() || !format.writeImageToStream (image, png))
        return {};
    return png.getMemoryBlock();
}

bool copyPngToClipboard (const juce::MemoryBlock& png)
{
    auto* bytes = static_cast<const unsigned char*> (png.getData());
    return png.getSize() > 0 && platform::offerClipboardPng (std::vector<unsigned char> (bytes, bytes + png.getSize()));
}

bool writePngFile (const juce::MemoryBlock& png, const juce::File& file)
{
    if (png.getSize() == 0)
        return false;
    AtomicFile out (file, 0666);
    bool saved = false;
    if (auto stream = out.createStream())
    {
        saved = stream->write (png.getData(), png.getSize());
        stream->flush();
        // The stream goes away before commit, so the file is closed when it is renamed.
        stream.reset();
    }
    return saved && out.commit();
}
} // namespace screenshot
