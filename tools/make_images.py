#!/usr/bin/python3
"""Draws the program's images into ui/res: the 3 x 22 light-blue strip bg_8.jpg,
the 420 x 62 banner pic/8.jpg of the progress window and the window icon.
Needs python3-pil (Debian); the CJK text uses fonts-wqy-microhei when present.
Run from the checkout: /usr/bin/python3 tools/make_images.py"""
import os
from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui", "res")


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def font(size, cjk=False):
    paths = ["/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"] if cjk else []
    paths += ["/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"]
    for p in paths:
        if os.path.exists(p):
            return ImageFont.truetype(p, size)
    return ImageFont.load_default()


def strip():
    img = Image.new("RGB", (3, 22))
    top, bottom = (226, 239, 252), (166, 203, 240)
    for y in range(22):
        c = lerp(top, bottom, y / 21)
        for x in range(3):
            img.putpixel((x, y), c)
    img.save(os.path.join(ROOT, "bg_8.jpg"), quality=95)


def document(d, x, y, w, h, fill, outline):
    fold = w // 3
    d.polygon([(x, y), (x + w - fold, y), (x + w, y + fold), (x + w, y + h), (x, y + h)],
              fill=fill, outline=outline)
    d.line([(x + w - fold, y), (x + w - fold, y + fold), (x + w, y + fold)], fill=outline)
    for i in range(3):
        ly = y + fold + 4 + i * 5
        if ly < y + h - 3:
            d.line([(x + 3, ly), (x + w - 4, ly)], fill=outline)


def banner():
    w, h = 420, 62
    img = Image.new("RGB", (w, h))
    d = ImageDraw.Draw(img)
    for y in range(h):
        c = lerp((40, 92, 168), (120, 170, 228), y / (h - 1))
        d.line([(0, y), (w, y)], fill=c)
    # A row of files, two of them the same colour: the copies the program looks for.
    colours = [(255, 255, 255), (255, 230, 150), (200, 235, 200), (255, 230, 150), (255, 255, 255)]
    for i, c in enumerate(colours):
        document(d, 12 + i * 26, 14, 20, 30, c, (30, 60, 110))
    d.text((150, 6), "dupsweeper", font=font(24), fill=(255, 255, 255))
    d.text((152, 36), "正在处理,请稍候……", font=font(15, cjk=True), fill=(255, 245, 200))
    img.save(os.path.join(ROOT, "pic", "8.jpg"), quality=92)


def icon():
    s = 64
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    document(d, 6, 4, 34, 44, (255, 230, 150, 255), (30, 60, 110, 255))
    document(d, 22, 16, 34, 44, (255, 255, 255, 255), (30, 60, 110, 255))
    d.ellipse([34, 36, 60, 62], fill=(210, 40, 40, 255), outline=(120, 10, 10, 255))
    d.line([(40, 49), (54, 49)], fill=(255, 255, 255, 255), width=4)
    img.save(os.path.join(ROOT, "dupsweeper.png"))


if __name__ == "__main__":
    os.makedirs(os.path.join(ROOT, "pic"), exist_ok=True)
    strip()
    banner()
    icon()
