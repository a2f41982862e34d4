/*
 * Draws line, rectangle and ellipse backdrops with flat, gradient or motif fills.
 * DrawShapeBackdropSprite turns a sprite back into its placement, works out the rectangle on the
 * window surface and passes the shape record to DrawShapeBackdrop, which chooses the surface call
 * by shape, fill, border and whether an effect or blit flag is present. Rectangles with solid or
 * gradient fills go to helpers that also look at the driver, some of which compose the picture on
 * a temporary surface first. Borderless motif rectangles are tiled: PlanMotifTiles computes the
 * blits from numbers alone and MotifTiling carries them out.
 */
#include "scene/frames/shape_backdrops.h"

#include "data/effects/ink_effects.h"
#include "data/reader/frame_reader.h"
#include "data/reader/object_def_data.h"
#include "ground/records/current_app.h"
#include "scene/frames/layer_backdrops.h"
#include "velm/bank.h"
#include "velm/display_window.h"
#include "velm/fill.h"
#include "velm/sprite.h"
#include "velm/surface_handle.h"
#include "velm/surface_library.h"

namespace velm {

// Plans in target coordinates, with cx, cy, cw, ch as the clip rectangle. The sums are 64-bit so
// that extreme positions and sizes do not overflow before the clip has narrowed them.
std::vector<MotifBlit> PlanMotifTiles(int x, int y, int width, int height, int cx, int cy, int cw, int ch, int iw,
                                      int ih, bool module) {
  std::vector<MotifBlit> blits;
  if (iw <= 0 || ih <= 0) return blits;
  const int64_t right = static_cast<int64_t>(x) + width, bottom = static_cast<int64_t>(y) + height;
  int64_t x0 = x, y0 = y, x1 = right, y1 = bottom;
  // Skips whole tiles left of the clip and so keeps the pattern's phase: x = -100, cx = 0 and iw =
  // 32 skip 3 tiles and start at -4, a tile that straddles the clip edge.
  if (x < cx) x0 = x + (static_cast<int64_t>(cx) - x) / iw * iw;
  if (y < cy) y0 = y + (static_cast<int64_t>(cy) - y) / ih * ih;
  // Pulls the end in by whole tiles but never inside the clip: right = 200, a clip edge of 150 and
  // iw = 32 give 150 + 50 % 32 = 168, one tile less than 200.
  if (right > static_cast<int64_t>(cx) + cw) x1 = static_cast<int64_t>(cx) + cw + (right - cx - cw) % iw;
  if (bottom > static_cast<int64_t>(cy) + ch) y1 = static_cast<int64_t>(cy) + ch + (bottom - cy - ch) % ih;
  auto tile = [&](int64_t tx, int64_t ty) {
    // Cuts a tile at the shape's own edge, not at the clip: with x = 0, a width of 100 and iw =
    // 32, the tile at 96 is 4 wide.
    const int64_t bw = tx + iw > right ? right - tx : iw;
    const int64_t bh = ty + ih > bottom ? bottom - ty : ih;
    if (bw > 0 && bh > 0)
      blits.push_back({static_cast<int>(tx), static_cast<int>(ty), static_cast<int>(bw), static_cast<int>(bh), false});
  };
  // Starting at the origin makes every tile pass the test in the loop below when no stretched
  // block is planned.
  int64_t wholeRight = x0, wholeBottom = y0;
  // One stretched blit replaces all whole tiles. An unclipped 100 by 70 shape with a 32 by 32
  // motif gets a 96 by 64 block, and the loop adds 6 cut tiles: two in the right column and four
  // in the bottom row. Both counts must be positive, since one alone leaves no block.
  if (module) {
    const int64_t nx = (x1 - x0) / iw, ny = (y1 - y0) / ih;
    if (nx > 0 && ny > 0) {
      wholeRight = x0 + nx * iw;
      wholeBottom = y0 + ny * ih;
      blits.push_back({static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(nx * iw),
                       static_cast<int>(ny * ih), true});
    }
  }
  // Every tile outside the stretched block, each once (the tile in the corner
  // of the cut column and row too).
  for (int64_t ty = y0; ty < y1; ty += ih)
    for (int64_t tx = x0; tx < x1; tx += iw)
      if (tx >= wholeRight || ty >= wholeBottom) tile(tx, ty);
  return blits;
}

namespace {

bool IsModuleDriver(int driver) { return driver == 5 || driver == 6 || driver == 7; }

// The border bands of a rectangle, each no larger than the rectangle, and the
// interior only when the border leaves one.
void FillBandedRect(cSurfaceHandle* s, int x, int y, int w, int h, int t, uint32_t fill, uint32_t border,
                    bool gradient, const uint32_t* corners) {
  if (w <= 0 || h <= 0) return;
  // A thickness of 6 on a width of 4 gives bands 4 wide, so the border never spills outside the
  // rectangle.
  const int tx = t < w ? t : w, ty = t < h ? t : h;
  // With w = 10, t = 3 leaves an interior 4 wide at x + 3, while t = 5 leaves none and the bands
  // cover everything.
  if (w - 2 * t > 0 && h - 2 * t > 0) {
    if (gradient)
      s->FillGradient(x + t, y + t, w - 2 * t, h - 2 * t, corners, 0);
    else
      s->FillRect(x + t, y + t, w - 2 * t, h - 2 * t, fill);
  }
  if (t <= 0) return;
  s->FillRect(x, y, w, ty, border);
  s->FillRect(x, y, tx, h, border);
  s->FillRect(x, y + h - ty, w, ty, border);
  s->FillRect(x + w - tx, y, tx, h, border);
}

// Draws through a temporary surface of the rectangle's size when an effect or
// the blit flag asks for one, else straight into the target.
template <typename Draw>
void DrawThroughTemporary(cSurfaceHandle* target, int x, int y, int w, int h, bool temporary, int mode, int effect,
                          uintptr_t param, Draw draw) {
  if (!temporary) {
    draw(target, x, y);
    return;
  }
  if (w <= 0 || h <= 0) return;
  const int driver = target->GetDriver();
  // A Direct3D 8 or 9 target gets a temporary of its own driver; other targets get one in memory.
  const bool module9 = driver == SURF_DRIVER_D3D9 || driver == SURF_DRIVER_D3D8;
  cSurfaceHandle* prototype = nullptr;
  GetSurfacePrototype(&prototype, target->GetDepth(), module9 ? SURF_TYPE_MODULE5 : SURF_TYPE_MEMORY,
                      module9 ? driver : SURF_DRIVER_NONE);
  if (!prototype) return;
  cSurfaceHandle* temp = NewSurfaceHandle();
  if (!temp) return;
  if (!temp->Create(w, h, prototype)) {
    DeleteSurfaceHandle(temp);
    return;
  }
  // While a module surface draws, the pass of the surface it lands on is closed.
  cSurfaceHandle* pass = target;
  // When the frame draws through an effect surface, the pass open for the window is taken to be on
  // that surface, so that is the one to close and reopen.
  FrameData* frame = CurrentFrame();
  if (frame && frame->FrameEffectSurface && frame->Run && target == GetWindowSurface(frame->Run->Display, 0))
    pass = frame->FrameEffectSurface;
  const bool moduleTemp = temp->GetType() == SURF_TYPE_MODULE5;
  if (moduleTemp) {
    // The order matters: the outer pass ends before the temporary's begins, and it is open again
    // before the blit below draws into the target.
    pass->EndRendering();
    temp->BeginRendering(0, 0);
  }
  draw(temp, 0, 0);
  if (moduleTemp) {
    temp->EndRendering();
    pass->BeginRendering(0, 0);
  }
  // Mode and effect are applied once to the finished picture. Applied to each band, they would act
  // twice where the border bands overlap at the corners.
  temp->Blit(target, x, y, mode, effect, param, 0);
  DeleteSurfaceHandle(temp);
}

void SolidRectangle(cSurfaceHandle* s, const ShapeRecord& shape, int x, int y, int w, int h, int mode, int effect,
                    uintptr_t param, int blitFlag) {
  // Turns a negative size into the same area with a positive one: x = 50, w = -20 becomes x = 30,
  // w = 20. The band and temporary paths draw nothing for a negative size.
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  const int t = shape.thickness;
  const bool plain = effect == 0 && !blitFlag;
  if (s->GetDriver() == SURF_DRIVER_D3D11) {
    if (plain) {
      s->Rectangle(x, y, x + w, y + h, shape.colour, t, shape.borderColour, 1);
    } else if (t == 0 && effect == 0x1000) {
      // This call takes a single colour, so it serves only shapes without a border.
      s->FillRectTinted(x, y, w, h, shape.colour, mode, param);
    } else {
      CFillFlat interior(shape.colour), border(shape.borderColour);
      s->DrawRectangleWith(x, y, x + w, y + h, &interior, t, t ? &border : nullptr, blitFlag, mode, effect, param, 1);
    }
    return;
  }
  // Other drivers get the rectangle as separate fills. With an effect or blit flag these go to the
  // temporary at 0, 0, which is why the lambda takes its own origin.
  DrawThroughTemporary(s, x, y, w, h, !plain, mode, effect, param, [&](cSurfaceHandle* into, int ix, int iy) {
    FillBandedRect(into, ix, iy, w, h, t, shape.colour, shape.borderColour, false, nullptr);
  });
}

void GradientRectangle(cSurfaceHandle* s, const ShapeRecord& shape, int x, int y, int w, int h, int mode,
                       int effect, uintptr_t param, int blitFlag) {
  const int t = shape.thickness;
  const int vertical = shape.gradientFlags & 1;
  const int driver = s->GetDriver();
  if (driver == SURF_DRIVER_D3D9 || driver == SURF_DRIVER_D3D8) {
    const uint32_t a = shape.colour, b = shape.secondColour;
    // With flag bit 0 set the corners are a, a, b, b, otherwise a, b, b, a; the first and third
    // stay the same in both directions.
    const uint32_t corners[4] = {a, vertical ? a : b, b, vertical ? b : a};
    DrawThroughTemporary(s, x, y, w, h, effect != 0 || blitFlag, mode, effect, param,
                         [&](cSurfaceHandle* into, int ix, int iy) {
                           FillBandedRect(into, ix, iy, w, h, t, 0, shape.borderColour, true, corners);
                         });
    return;
  }
  // The remaining drivers take the gradient as a fill object, so effect and blit flag go straight
  // to the surface call and no temporary is needed.
  CFillDir dir(shape.colour, shape.secondColour, vertical, 0, 0);
  if (t == 0) {
    s->FillRectangleWith(x, y, x + w, y + h, &dir, blitFlag, mode, effect, param);
  } else {
    CFillFlat border(shape.borderColour);
    s->DrawRectangleWith(x, y, x + w, y + h, &dir, t, &border, blitFlag, mode, effect, param, 1);
  }
}

void MotifTiling(cSurfaceHandle* s, cSurfaceHandle* motif, int x, int y, int w, int h, int mode, int effect,
                 uintptr_t param, int blitFlag) {
  const int iw = motif->GetWidth(), ih = motif->GetHeight();
  if (iw <= 0 || ih <= 0) return;
  int cx = 0, cy = 0, cw = 0, ch = 0;
  // The clip only limits how many tiles are planned; tiles that straddle its edge are still issued
  // whole.
  s->GetClipRect(&cx, &cy, &cw, &ch);
  const bool module = IsModuleDriver(s->GetDriver());
  const std::vector<MotifBlit> blits = PlanMotifTiles(x, y, w, h, cx, cy, cw, ch, iw, ih, module);
  // One lock spans the whole loop instead of one per tile. Nothing may return between here and the
  // matching unlock.
  if (!module) s->LockBuffer();
  for (const MotifBlit& b : blits) {
    // Stretched entries are planned only for module drivers. Their source is the whole motif,
    // while the destination spans a whole number of motifs each way.
    if (b.stretch)
      motif->StretchRect(s, b.x, b.y, b.width, b.height, 0, 0, iw, ih, mode, effect, param, 0x30);
    else
      motif->BlitRect(s, b.x, b.y, 0, 0, b.width, b.height, mode, effect, param, 0x10 | (blitFlag ? 1 : 0));
  }
  if (!module) s->UnlockBuffer();
}

}  // namespace

void DrawShapeBackdrop(MediaContext* context, cSurfaceHandle* target, const ShapeRecord& shape, int x, int y,
                       int width, int height, int transparent, int effect, uintptr_t effectParam, int blitFlag) {
  if (!target) return;
  // A transparent value of 0 is raised to 1 here but passed on unchanged in modeOwn, so the two
  // are not interchangeable.
  const int mode = transparent ? transparent : 1;  // fill none, solid fills and motif fills
  const int modeOwn = transparent;                 // gradients and the motif tiling
  const bool plain = effect == 0 && !blitFlag;
  // Lines and unfilled outlines are at least 1 pixel thick, as they would otherwise vanish. Filled
  // shapes use t, where 0 means no border.
  const int outline = shape.thickness ? shape.thickness : 1;
  const int t = shape.thickness;
  const int x2 = x + width, y2 = y + height;
  if (shape.shape == kShapeLine) {
    if (shape.fill != kShapeFillNone) return;
    // Bit 0 swaps the horizontal ends and bit 1 the vertical ones. With bit 1 alone the line runs
    // from bottom left to top right.
    const int lx1 = (shape.lineFlags & 1) ? x2 : x, lx2 = (shape.lineFlags & 1) ? x : x2;
    const int ly1 = (shape.lineFlags & 2) ? y2 : y, ly2 = (shape.lineFlags & 2) ? y : y2;
    if (plain) {
      target->Line(lx1, ly1, lx2, ly2, outline, shape.borderColour);
    } else {
      CFillFlat border(shape.borderColour);
      target->LineWith(lx1, ly1, lx2, ly2, outline, &border, blitFlag, mode, effect, effectParam);
    }
    return;
  }
  if (shape.shape != kShapeRectangle && shape.shape != kShapeEllipse) return;
  const bool ellipse = shape.shape == kShapeEllipse;
  CFillFlat border(shape.borderColour);
  switch (shape.fill) {
    case kShapeFillNone:
      if (ellipse) {
        if (plain)
          target->DrawEllipseOutline(x, y, x2, y2, outline, shape.borderColour);
        else
          target->DrawEllipseOutlineWith(x, y, x2, y2, outline, &border, blitFlag, mode, effect, effectParam);
      } else {
        if (plain)
          target->DrawRectangleOutline(x, y, x2, y2, outline, shape.borderColour);
        else
          target->DrawRectangleOutlineWith(x, y, x2, y2, outline, &border, blitFlag, mode, effect, effectParam);
      }
      return;
    case kShapeFillSolid:
      if (!ellipse) {
        SolidRectangle(target, shape, x, y, width, height, mode, effect, effectParam, blitFlag);
      } else if (plain) {
        target->DrawEllipse(x, y, x2, y2, shape.colour, t, shape.borderColour, 1);
      } else {
        CFillFlat interior(shape.colour);
        if (t)
          target->DrawEllipseWith(x, y, x2, y2, &interior, t, &border, blitFlag, mode, effect, effectParam, 1);
        else
          target->FillEllipseWith(x, y, x2, y2, &interior, blitFlag, mode, effect, effectParam);
      }
      return;
    case kShapeFillGradient:
      if (!ellipse) {
        GradientRectangle(target, shape, x, y, width, height, modeOwn, effect, effectParam, blitFlag);
      } else {
        CFillDir dir(shape.colour, shape.secondColour, shape.gradientFlags & 1, 0, 0);
        if (t)
          target->DrawEllipseWith(x, y, x2, y2, &dir, t, &border, blitFlag, modeOwn, effect, effectParam, 1);
        else
          target->FillEllipseWith(x, y, x2, y2, &dir, blitFlag, modeOwn, effect, effectParam);
      }
      return;
    case kShapeFillMotif: {
      cSurfaceHandle* motif = NewSurfaceHandle();
      if (!motif) return;
      // Only a borderless rectangle can be built from plain tile blits; an ellipse or a border
      // needs the motif as a fill object.
      const bool tiling = !ellipse && t == 0;
      if (CreateSurfaceFromImage(context, shape.motif, motif, tiling ? 2 : 0)) {
        if (tiling) {
          MotifTiling(target, motif, x, y, width, height, modeOwn, effect, effectParam, blitFlag);
        } else {
          // Built on the motif surface and scoped to this block, so it is destroyed before the
          // motif is reset and deleted.
          CFillMosaic mosaic(motif, 0, 0);
          if (ellipse && t == 0)
            target->FillEllipseWith(x, y, x2, y2, &mosaic, blitFlag, mode, effect, effectParam);
          else if (ellipse)
            target->DrawEllipseWith(x, y, x2, y2, &mosaic, t, &border, blitFlag, mode, effect, effectParam, 1);
          else
            target->DrawRectangleWith(x, y, x2, y2, &mosaic, t, &border, blitFlag, mode, effect, effectParam, 1);
        }
      }
      // Reached whether or not the image could be loaded, so the surface is released on both
      // paths.
      motif->Reset();
      DeleteSurfaceHandle(motif);
      return;
    }
    default:
      return;
  }
}

// Returns 0 when the sprite cannot be traced to a placement and definition, and 1 otherwise, even
// if nothing could be drawn.
intptr_t DrawShapeBackdropSprite(SpriteRec* sprite, int message, intptr_t) {
  RunFrame* run = CurrentRunFrame();
  FrameData* frame = CurrentFrame();
  PlayerApp* app = CurrentApp();
  if (!run || !frame || !app) return 0;
  FramePlacement* p = reinterpret_cast<FramePlacement*>(GetSpriteUserData(run->Display, sprite));
  // Finds which of the placement's four sprites this is. A missing placement, or one that does not
  // list the sprite, leaves -1 and ends the call.
  int copy = -1;
  for (int c = 0; p && c < 4; ++c)
    if (p->BackdropSprites[c] == sprite) copy = c;
  if (copy < 0) return 0;
  ObjectDef* def = PlacementDef(app, *p);
  if (!def) return 0;
  // Only message 0 draws; others are answered once the sprite has been identified.
  if (message != 0) return 1;
  cSurfaceHandle* surface = GetWindowSurface(run->Display, 0);
  if (!surface || p->Layer >= frame->LayerCount) return 1;
  const FrameLayer& layer = frame->Layers[p->Layer];
  int32_t lx = 0, ly = 0;
  LayerOrigin(frame, &layer, &lx, &ly);
  // Converts the frame position to the layer's origin: X = 500 with lx = 120 gives left = 380.
  BackdropRect r = {p->X - lx, p->Y - ly, 0, 0};
  r.right = r.left + static_cast<int32_t>(DefU32(def, kBackdropWidth));
  r.bottom = r.top + static_cast<int32_t>(DefU32(def, kBackdropHeight));
  // Must come before drawing, because the shape and the updated area below both use the shifted
  // rectangle.
  ShiftWrapCopy(frame, layer.Flags, copy, &r);
  ShapeRecord shape;
  if (!ReadShapeRecord(def, kBackdropImage, &shape)) return 1;
  const uintptr_t param = GetDefinitionInkParam(def);
  // The effect is the low 16 bits of InkEffect, while the transparent mode and the blit flag are
  // derived from the full value.
  DrawShapeBackdrop(app->Media, surface, shape, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    InkTransparent(def->InkEffect), def->InkEffect & 0xFFFF, param, InkBlitFlag(def->InkEffect));
  RECT area = {r.left, r.top, r.right, r.bottom};
  UpdateWindowArea(run->Display, &area);
  return 1;
}

}  // namespace velm
