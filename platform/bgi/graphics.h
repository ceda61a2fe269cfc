#pragma once
// The graphics library the program draws through: the BGI calls it uses, drawing into the
// emulated VGA's planes (16-colour mode 12h, 640 x 480).

enum { DETECT = 0, VGA = 9 };
enum { VGALO = 0, VGAMED = 1, VGAHI = 2 };
enum { grOk = 0, grNoInitGraph = -1, grNotDetected = -2, grFileNotFound = -3, grInvalidDriver = -4,
       grInvalidMode = -10 };
enum { SOLID_LINE = 0 };
enum { NORM_WIDTH = 1 };
enum { LEFT_TEXT = 0, CENTER_TEXT = 1, RIGHT_TEXT = 2, BOTTOM_TEXT = 0, TOP_TEXT = 2 };
enum { DEFAULT_FONT = 0 };
enum { HORIZ_DIR = 0, VERT_DIR = 1 };
enum { EMPTY_FILL = 0, SOLID_FILL = 1 };

// The built-in 16-colour EGA/VGA driver; registering it means no driver file is looked for.
void EGAVGA_driver();
// The driver's number, or grInvalidDriver for anything but EGAVGA_driver.
int registerbgidriver(void (*driver)());
// Without a registered driver initgraph would look for a driver file; there is none, so it
// fails with grFileNotFound.
void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
int graphresult();  // the last error, reset to grOk by reading it
void closegraph();
bool graph_is_open();
// Forgets the registered driver and any open mode without touching the screen: a fresh
// program start (for the host and tests).
void bgi_reset();

void setlinestyle(int linestyle, unsigned upattern, int thickness);
void settextjustify(int horiz, int vert);
void settextstyle(int font, int direction, int charsize);
void setcolor(int color);
int getcolor();
void outtextxy(int x, int y, const char* text);
void rectangle(int left, int top, int right, int bottom);
void moveto(int x, int y);
void lineto(int x, int y);
void setfillstyle(int pattern, int color);
void bar(int left, int top, int right, int bottom);
void setrgbpalette(int colornum, int red, int green, int blue);
