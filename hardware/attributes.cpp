#include "hardware/attributes.h"

#include <algorithm>

#include "base/services.h"
#include "hardware/escape_writer.h"
#include "hardware/screen_info.h"
#include "runtime/str255.h"

uint8_t CurrentColour = 0x07;
uint16_t CurrentStyle = 0;
CursorForm CursorFormParams = kStartCursorForm;
uint16_t StartCursorShape = 0x0607;

namespace {

uint8_t SwapBits6And7(uint8_t b) {
  return static_cast<uint8_t>((b & 0x3F) | ((b & 0x40) << 1) | ((b & 0x80) >> 1));
}

uint8_t Pc98AttributeByte(uint8_t c, uint16_t s) {
  uint8_t b;
  // Colours 10h-1Fh count as their foreground: the threshold is 20h.
  if (c < 0x20)
    b = static_cast<uint8_t>((c & 0x07) << 5);
  else
    b = static_cast<uint8_t>(((c & 0x70) << 1) | 0x04);  // background, reverse on
  b = SwapBits6And7(b);  // the PC-98 has red in bit 6 and green in bit 7
  // Style bits 0-3 land on bits 1-4; reverse on a background colour cancels it.
  b = static_cast<uint8_t>(b ^ ((s & 0x0F) << 1));
  if ((s & StyleSecret) == 0) b |= 0x01;
  return b;
}

void ShowPc98Cursor(bool visible) { PutEscapeSequence(Str255(visible ? "[>5l" : "[>5h")); }

void WriteCursorForm() {
  PortOut(kPc98GdcCommand, kGdcCursorForm);
  PortOut(kPc98GdcParam, CursorFormParams.p1);
  PortOut(kPc98GdcParam, CursorFormParams.p2);
  PortOut(kPc98GdcParam, CursorFormParams.p3);
}

void Pc98SetCursorForm(uint16_t form) {
  const uint8_t low = static_cast<uint8_t>(form);
  uint8_t h = static_cast<uint8_t>(form >> 8);
  if (low & 0x02) ShowPc98Cursor(low & 0x01);
  bool changed = false;
  uint8_t& p2 = CursorFormParams.p2;
  if (low & 0x80) {
    p2 = static_cast<uint8_t>((p2 & 0xDF) | ((low & 0x40) ? 0x00 : 0x20));
    changed = true;
  }
  if (h != 0) {
    // Heights outside one to sixteen lines are taken as the nearest, so the first line
    // stays within the low four bits.
    h = std::clamp<uint8_t>(h, 0x11, 0x20);
    p2 = static_cast<uint8_t>((p2 & 0xF0) | (0x20 - h));
    changed = true;
  }
  if (changed) WriteCursorForm();
}

void IbmSetCursorForm(uint16_t form) {
  const uint8_t low = static_cast<uint8_t>(form);
  const uint8_t h = static_cast<uint8_t>(form >> 8);
  if (low & 0x02) SetCursorShape((low & 0x01) ? StartCursorShape : kHiddenCursorShape);
  if (h == 0) return;  // the blink bits have no effect here
  if (h == 0x20)
    SetCursorShape(0x0007);
  else if (h == 0x11)
    SetCursorShape(0x0607);
  else
    SetCursorShape(0x0407);
}

}  // namespace

uint8_t GetColour() {
  LoadAttribute();
  return CurrentColour;
}

void SetColour(uint8_t colour) {
  CurrentColour = colour;
  ApplyAttribute();
}

uint16_t GetStyle() {
  LoadAttribute();
  return CurrentStyle;
}

void SetStyle(uint16_t style) {
  CurrentStyle = style;
  ApplyAttribute();
}

void ApplyAttribute() {
  const uint8_t c = CurrentColour;
  const uint16_t s = CurrentStyle;
  if (screenInfo.isPc98) {
    SetAttrByte(Pc98AttributeByte(c, s));
    return;
  }
  SetAttrByte((s & StyleReverse) ? static_cast<uint8_t>((c >> 4) | (c << 4)) : c);
}

void LoadAttribute() {
  const uint8_t a = AttrByte();
  if (!screenInfo.isPc98) {
    CurrentColour = a;
    CurrentStyle = 0;
    return;
  }
  // Reverse comes back in the colour, as a background colour, never as a style.
  const uint8_t a2 = SwapBits6And7(a);
  if ((a2 & 0x04) == 0)
    CurrentColour = static_cast<uint8_t>((a2 & 0xE0) >> 5);
  else
    CurrentColour = static_cast<uint8_t>((a2 & 0xE0) >> 1);
  CurrentStyle = static_cast<uint16_t>((a & 0x1A) >> 1);
  if ((a & 0x01) == 0) CurrentStyle |= StyleSecret;
}

void ShowCursor(bool visible) {
  if (screenInfo.isPc98) {
    ShowPc98Cursor(visible);
    return;
  }
  SetCursorShape(visible ? StartCursorShape : kHiddenCursorShape);
}

void SetCursorForm(uint16_t form) {
  if (screenInfo.isPc98)
    Pc98SetCursorForm(form);
  else
    IbmSetCursorForm(form);
}

uint16_t GetCursorShape() {
  Registers r;
  r.setAh(kIbmGetCursor);
  r.setBh(0);
  Intr(kIntIbmVideo, r);
  return r.cx;
}

void SetCursorShape(uint16_t shape) {
  Registers r;
  r.setAh(kIbmSetCursorShape);
  r.cx = shape;
  Intr(kIntIbmVideo, r);
}
