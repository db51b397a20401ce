// SPDX-License-Identifier: MIT
// Reference counting and bitmaps.
#pragma once

#include "platform/gui/cgeometry.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
class CDrawContext;

// Reference counted: the count starts at 1 (held by the creator), the last forget deletes.
class CBaseObject {
public:
    CBaseObject() = default;
    // A copy is a new object with its own count of 1.
    CBaseObject(const CBaseObject&) : refCount(1) {}
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject() = default;

    virtual void remember() { refCount.fetch_add(1, std::memory_order_relaxed); }
    virtual void forget() {
        if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
    long getNbReference() const { return refCount.load(std::memory_order_relaxed); }

private:
    std::atomic<long> refCount{1};
};

// When an image from the resources is decoded.
enum class CBitmapDecode {
    kNow,        // every set at construction
    kOnFirstUse, // headers only at construction; each set the first time it is drawn or read
};

// An image from the plug-in's embedded resources, held as a premultiplied ARGB cairo surface.
// Integer ids name "bmp%05d" with the extensions png, bmp, jpg and pict tried in that order;
// PNG and uncompressed BMP are decoded, other formats count as absent, as does an image wider or
// taller than 8192 pixels. A missing or undecodable image gives a bitmap that is not loaded:
// width and height 0, drawing does nothing.
//
// Denser sets. Beside "NAME.EXT" the resources may hold "NAME@2x.EXT" and "NAME@3x.EXT", the
// same image at two and three times the pixels; one whose size is not exactly that multiple is
// ignored. Sizes, offsets and getPixel are those of the 1x image. A draw at device scale s uses
// the smallest set of at least s (the densest when none is), drawn down with a smoothing
// filter; a draw at s equal to the set's density copies pixels unfiltered.
//
// Decoded on first use, a bitmap judges its sets by their headers alone (size, format), so one
// whose pixels turn out corrupt counts as loaded and draws nothing. Decoding is guarded, so
// windows on different threads may share one bitmap; a set once decoded stays until the bitmap
// goes.
class CBitmap : public CBaseObject {
public:
    explicit CBitmap(long resourceID, CBitmapDecode decode = CBitmapDecode::kNow);
    // A resource name with its extension, e.g. "20000.png".
    explicit CBitmap(const char* resourceName, CBitmapDecode decode = CBitmapDecode::kNow);
    // Decodes PNG or BMP bytes held by the caller (copied).
    CBitmap(const uint8_t* data, size_t size);
    // A blank, fully transparent bitmap of the given size.
    CBitmap(CCoord width, CCoord height);
    ~CBitmap() override;
    CBitmap(const CBitmap&) = delete;

    // Copies the part of the image that starts at offset into rect, unscaled, blended with the
    // image's own alpha.
    virtual void draw(CDrawContext* context, const CRect& rect,
                      const CPoint& offset = CPoint(0, 0));
    // As draw, with pixels of the transparent colour keyed out.
    virtual void drawTransparent(CDrawContext* context, const CRect& rect,
                                 const CPoint& offset = CPoint(0, 0));
    // As draw, at an overall opacity of alpha (0 transparent to 255 opaque).
    virtual void drawAlphaBlend(CDrawContext* context, const CRect& rect,
                                const CPoint& offset = CPoint(0, 0), unsigned char alpha = 128);
    // The keyed draw at an overall opacity; false (and nothing drawn) when the keyed image
    // cannot be built.
    bool drawTransparentAlphaBlend(CDrawContext* context, const CRect& rect, const CPoint& offset,
                                   unsigned char alpha);

    CCoord getWidth() const { return width; }
    CCoord getHeight() const { return height; }
    bool isLoaded() const { return width > 0; }
    long getResourceID() const { return resourceID; }
    // The resource name the image came from ("" when none).
    const std::string& getResourceName() const { return resourceName; }

    // Compared by red, green and blue; magenta (255, 0, 255) unless set.
    void setTransparentColor(const CColor color);
    CColor getTransparentColor() const { return transparentColor; }

    // Straight (not premultiplied) colour of a pixel; transparent black outside the image.
    CColor getPixel(CCoord x, CCoord y) const;
    // The 1x surface (owned by the bitmap), null when not loaded.
    cairo_surface_t* getSurface() const { return surfaceOf(1); }

    // Adds a denser set (2 or 3) from PNG or BMP bytes; false when the density is not one of
    // those, the bytes do not decode or the size is not density times the 1x size.
    bool addDensity(int density, const uint8_t* data, size_t size);
    bool hasDensity(int density) const;
    // The set a draw at device scale uses.
    int densityForScale(double scale) const;
    // Whether a set is decoded now.
    bool isDecoded(int density) const;

    // Images decoded in this process so far, by every bitmap.
    static long decodeCount();

    // The bitmap drawn (as draw does) over the design rect (0, 0, designWidth, designHeight)
    // into a transparent surface of deviceWidth x deviceHeight pixels at a device scale: made
    // the first time it is asked for and kept while the bitmap lives, so that windows at a scale
    // no set matches filter the image once between them. Owned by the bitmap; null when it
    // cannot be made.
    cairo_surface_t* scaledCopy(double scale, int deviceWidth, int deviceHeight, CCoord designWidth,
                                CCoord designHeight);

private:
    static constexpr int kMaxDensity = 3;

    bool loadResource(const char* name, CBitmapDecode decode);
    void findDensities(const char* name, CBitmapDecode decode);
    bool decode(const uint8_t* data, size_t size);
    // The set of a density, decoded now if it waits for its first use; null when absent.
    cairo_surface_t* surfaceOf(int density) const;
    void store(int density, cairo_surface_t* surface) const;
    // False only when a keyed image was asked for and could not be built.
    bool paint(CDrawContext* context, bool keyed, const CRect& rect, const CPoint& offset,
               double alpha) const;
    cairo_surface_t* createKeyedSurface(cairo_surface_t* source, int density) const;

    // By density - 1. Written once per set (under decodeMutex when decoded on first use).
    mutable std::atomic<cairo_surface_t*> sets[kMaxDensity] = {};
    // The encoded bytes of sets that wait for their first use (embedded, never freed).
    mutable const uint8_t* pendingData[kMaxDensity] = {};
    mutable size_t pendingSize[kMaxDensity] = {};
    mutable std::mutex decodeMutex;
    struct ScaledCopy {
        double scale;
        int deviceWidth, deviceHeight;
        CCoord designWidth, designHeight;
        cairo_surface_t* surface;
    };
    std::vector<ScaledCopy> scaledCopies; // under copiesMutex
    std::mutex copiesMutex;
    // Bit d for each density d that exists (decoded or waiting); a set that fails to decode
    // leaves.
    mutable std::atomic<unsigned> available{0};
    CCoord width = 0;
    CCoord height = 0;
    long resourceID = -1;
    std::string resourceName;
    CColor transparentColor = kMagentaCColor;
};

// Straight (not premultiplied) colour of one pixel of an image surface; transparent black
// outside it, or for formats other than ARGB32, RGB24 and A8.
// Flushes the surface first, for surfaces that are drawn into.
CColor surfacePixel(cairo_surface_t* surface, CCoord x, CCoord y);
// The same without the flush: for surfaces nothing draws into after they were made.
CColor imagePixel(cairo_surface_t* surface, CCoord x, CCoord y);
