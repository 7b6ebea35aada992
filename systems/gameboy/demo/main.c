/* The Vantile demo for Game Boy, Game Boy Color and Super Game Boy: a scrolling
 * background, a window bar, a sprite moved with the pad, a four-channel tune from
 * bank 2, a start counter kept in battery RAM, colour palettes on the Color model and
 * a palette and border sent to the Super Game Boy. */
#include "demo.h"

#define P1 0xFF00
#define DIV 0xFF04
#define IF 0xFF0F
#define LCDC 0xFF40
#define STAT 0xFF41
#define SCY 0xFF42
#define SCX 0xFF43
#define LY 0xFF44
#define BGP 0xFF47
#define OBP0 0xFF48
#define WY 0xFF4A
#define WX 0xFF4B
#define BCPS 0xFF68
#define BCPD 0xFF69
#define OCPS 0xFF6A
#define OCPD 0xFF6B
#define IE 0xFFFF

unsigned char boot_a;
volatile unsigned char frames;
unsigned char packet[16];
unsigned char sprite_x, sprite_y;
unsigned char step, step_timer;
unsigned int starts;

void vblank(void) __interrupt { frames++; }

static void wait_frames(unsigned char n) {
    while (n--) {
        unsigned char f = frames;
        while (frames == f) __asm__("halt");
    }
}

static void lcd_off(void) {
    if (!(REG(LCDC) & 0x80)) return;
    while (REG(LY) != 144) {}
    REG(LCDC) = 0;
}

static void fill(unsigned int address, unsigned char value, unsigned int count) {
    volatile unsigned char *p = (volatile unsigned char *)address;
    while (count--) *p++ = value;
}

/* --- Super Game Boy packets, sent bit by bit through the select lines --- */
static void send_packet(void) {
    unsigned char i, b, bits;
    REG(P1) = 0x00;
    REG(P1) = 0x30;
    for (i = 0; i < 16; i++) {
        b = packet[i];
        for (bits = 0; bits < 8; bits++) {
            REG(P1) = (b & 1) ? 0x10 : 0x20;
            REG(P1) = 0x30;
            b >>= 1;
        }
    }
    REG(P1) = 0x20;
    REG(P1) = 0x30;
}

static void clear_packet(unsigned char command) {
    unsigned char i;
    for (i = 0; i < 16; i++) packet[i] = 0;
    packet[0] = (command << 3) | 1;
}

static void set_word(unsigned char at, unsigned int v) {
    packet[at] = v & 0xFF;
    packet[at + 1] = v >> 8;
}

/* Shows 4 KiB of VRAM tile data as the first 256 tiles of the screen, for a transfer. */
static void show_transfer_area(void) {
    unsigned int i;
    volatile unsigned char *map = (volatile unsigned char *)0x9800;
    for (i = 0; i < 32 * 18; i++) map[i] = 0;
    for (i = 0; i < 256; i++) map[(i / 20) * 32 + (i % 20)] = (unsigned char)i;
    REG(BGP) = 0xE4;
    REG(SCX) = 0;
    REG(SCY) = 0;
    REG(LCDC) = 0x91; /* on, tiles at 0x8000, map 0x9800 */
}

static void send_border(void) {
    unsigned int i;
    unsigned char r, tx, ty;
    volatile unsigned char *t = (volatile unsigned char *)0x8000;

    clear_packet(0x17); /* freeze the picture while the data is on screen */
    packet[1] = 1;
    send_packet();
    wait_frames(4);

    /* Border tiles, 4 bit planes: tile 1 a brick, tile 2 a diamond. */
    lcd_off();
    fill(0x8000, 0, 4096);
    for (r = 0; r < 8; r++) {
        unsigned char mortar = (r == 3 || r == 7) ? 0xFF : ((r < 3) ? 0x10 : 0x01);
        unsigned char diamond = (unsigned char)((0x18 << (r < 4 ? r : 7 - r)) | (0x18 >> (r < 4 ? r : 7 - r)));
        t[32 + 2 * r] = (unsigned char)~mortar; /* colour 1 bricks, colour 2 mortar */
        t[32 + 2 * r + 1] = mortar;
        t[32 + 16 + 2 * r] = 0;
        t[32 + 16 + 2 * r + 1] = 0;
        t[64 + 2 * r] = diamond;
        t[64 + 2 * r + 1] = 0xFF;
        t[64 + 16 + 2 * r] = diamond;
        t[64 + 16 + 2 * r + 1] = 0;
    }
    show_transfer_area();
    wait_frames(2);
    clear_packet(0x13);
    send_packet();
    wait_frames(4);

    /* Map (32 x 28) and palettes: bricks around the game, diamonds in the corners. */
    lcd_off();
    fill(0x8000, 0, 4096);
    for (ty = 0; ty < 28; ty++) {
        for (tx = 0; tx < 32; tx++) {
            unsigned int entry = 0;
            if (ty < 5 || ty >= 23 || tx < 6 || tx >= 26) {
                entry = ((tx < 6 || tx >= 26) && (ty < 5 || ty >= 23)) ? 2 : 1;
                entry |= (unsigned int)((ty / 7) & 3) << 10;
            }
            i = (ty * 32 + tx) * 2;
            t[i] = entry & 0xFF;
            t[i + 1] = entry >> 8;
        }
    }
    for (i = 0; i < 4; i++) {
        /* palette i: colour 1..3 in shades of a hue that changes with i */
        unsigned int base = 2048 + i * 32;
        unsigned int c1 = 0x0C63 + i * 0x0421, c2 = 0x001F + i * 0x1400, c3 = 0x7FFF;
        t[base + 2] = c1 & 0xFF, t[base + 3] = c1 >> 8;
        t[base + 4] = c2 & 0xFF, t[base + 5] = c2 >> 8;
        t[base + 6] = c3 & 0xFF, t[base + 7] = c3 >> 8;
    }
    show_transfer_area();
    wait_frames(2);
    clear_packet(0x14);
    send_packet();
    wait_frames(4);

    clear_packet(0x00); /* PAL01 */
    set_word(1, 0x7BDE);
    set_word(3, 0x5294);
    set_word(5, 0x2108);
    set_word(7, 0x0C42);
    set_word(9, 0x03FF);
    set_word(11, 0x01AF);
    set_word(13, 0x0008);
    send_packet();
    wait_frames(1);
    clear_packet(0x04); /* ATTR_BLK: the window bar in palette 1 */
    packet[1] = 1;
    packet[2] = 0x01;
    packet[3] = 0x01;
    packet[4] = 0;
    packet[5] = 15;
    packet[6] = 19;
    packet[7] = 17;
    send_packet();
    wait_frames(1);
    clear_packet(0x17); /* show the game again */
    send_packet();
    wait_frames(1);
    lcd_off();
}

/* --- picture --- */
/* 8 x 8 letters for the window bar, one byte per row, bit 7 on the left. */
static const unsigned char font[9][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, /* space */
    {0x82, 0x82, 0x44, 0x44, 0x28, 0x28, 0x10, 0x00}, /* V */
    {0x38, 0x44, 0x82, 0xFE, 0x82, 0x82, 0x82, 0x00}, /* A */
    {0x82, 0xC2, 0xA2, 0x92, 0x8A, 0x86, 0x82, 0x00}, /* N */
    {0xFE, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00}, /* T */
    {0x7C, 0x10, 0x10, 0x10, 0x10, 0x10, 0x7C, 0x00}, /* I */
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xFE, 0x00}, /* L */
    {0xFE, 0x80, 0x80, 0xF8, 0x80, 0x80, 0xFE, 0x00}, /* E */
    {0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10, 0x00}, /* diamond */
};
static const unsigned char banner[20] = {0, 8, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 8, 0};

static void load_picture(void) {
    unsigned char r, i;
    unsigned int n;
    volatile unsigned char *t = (volatile unsigned char *)0x8000;
    volatile unsigned char *map = (volatile unsigned char *)0x9800;
    volatile unsigned char *win = (volatile unsigned char *)0x9C00;
    fill(0x8000, 0, 16 * 24);
    for (r = 0; r < 8; r++) {
        /* tile 1: bricks, mortar in shade 3 */
        unsigned char mortar = (r == 3 || r == 7) ? 0xFF : (r < 3 ? 0x80 : 0x08);
        t[16 + 2 * r] = (unsigned char)~mortar;
        t[16 + 2 * r + 1] = mortar;
        /* tile 2: a soft checker in shades 1 and 2 */
        t[32 + 2 * r] = (r & 4) ? 0xF0 : 0x0F;
        t[32 + 2 * r + 1] = (r & 4) ? 0x0F : 0xF0;
        /* tile 3: the sprite, a round face */
        t[48 + 2 * r] = (unsigned char)((r == 0 || r == 7) ? 0x3C : (r == 2 ? 0xDB : 0xFF));
        t[48 + 2 * r + 1] = (unsigned char)((r == 0 || r == 7) ? 0x3C : (r == 5 ? 0xC3 : 0x81));
    }
    /* tiles 8-16: letters in shade 3 on the bar's shade 0 */
    for (i = 0; i < 9; i++)
        for (r = 0; r < 8; r++) {
            t[(8 + i) * 16 + 2 * r] = font[i][r];
            t[(8 + i) * 16 + 2 * r + 1] = font[i][r];
        }
    for (n = 0; n < 1024; n++) {
        unsigned char row = (unsigned char)(n >> 5);
        map[n] = ((row >> 2) & 1) ? 2 : 1;
    }
    for (i = 0; i < 20; i++) {
        win[i] = 8 + banner[i];
        win[32 + i] = 8;
    }
    fill(0xFE00, 0, 160);
}

static void colour_palettes(void) {
    static const unsigned int bg[8] = {0x7FFF, 0x5AD6, 0x2D4A, 0x0842, 0x7FF6, 0x03E0, 0x0200, 0x0008};
    static const unsigned int obj[4] = {0x7FFF, 0x03FF, 0x001F, 0x0000};
    unsigned char i;
    REG(BCPS) = 0x80;
    for (i = 0; i < 8; i++) {
        REG(BCPD) = bg[i] & 0xFF;
        REG(BCPD) = bg[i] >> 8;
    }
    REG(OCPS) = 0x80;
    for (i = 0; i < 4; i++) {
        REG(OCPD) = obj[i] & 0xFF;
        REG(OCPD) = obj[i] >> 8;
    }
    /* the window bar uses background palette 1 */
    REG(0xFF4F) = 1;
    fill(0x9C00, 1, 64);
    REG(0xFF4F) = 0;
}

/* --- sound --- */
static void sound_on(void) {
    static const unsigned char wave[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                           0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    unsigned char i;
    REG(0xFF26) = 0x80;
    REG(0xFF24) = 0x77;
    REG(0xFF25) = 0xFF;
    REG(0xFF1A) = 0x00;
    for (i = 0; i < 16; i++) REG(0xFF30 + i) = wave[i];
}

static void play_step(void) {
    unsigned int lead, harmony, bass;
    unsigned char drum;
    REG(0x2000) = 2; /* the tune lives in bank 2 */
    lead = tune_lead[step];
    harmony = tune_harmony[step];
    bass = tune_bass[step];
    drum = tune_drum[step];
    REG(0x2000) = 1;
    if (lead) {
        REG(0xFF11) = 0x80;
        REG(0xFF12) = 0xA3;
        REG(0xFF13) = lead & 0xFF;
        REG(0xFF14) = 0x80 | (lead >> 8);
    }
    if (harmony && (step & 3) == 0) {
        REG(0xFF16) = 0x40;
        REG(0xFF17) = 0x65;
        REG(0xFF18) = harmony & 0xFF;
        REG(0xFF19) = 0x80 | (harmony >> 8);
    }
    if (bass) {
        REG(0xFF1A) = 0x80;
        REG(0xFF1C) = 0x20;
        REG(0xFF1D) = bass & 0xFF;
        REG(0xFF1E) = 0x80 | ((bass >> 8) & 7);
    }
    if (drum) {
        REG(0xFF21) = drum == 1 ? 0xC2 : 0x61;
        REG(0xFF22) = drum == 1 ? 0x53 : 0x21;
        REG(0xFF23) = 0x80;
    }
    step = (step + 1) & (TUNE_STEPS - 1);
}

/* --- pad --- */
static unsigned char read_pad(void) {
    unsigned char d, b;
    REG(P1) = 0x20;
    d = REG(P1);
    d = REG(P1);
    REG(P1) = 0x10;
    b = REG(P1);
    b = REG(P1);
    REG(P1) = 0x30;
    return (unsigned char)(~((d & 0x0F) | (b << 4)));
}

void main(void) {
    unsigned char pad;
    volatile unsigned char *oam = (volatile unsigned char *)0xFE00;

    REG(IE) = 0x01;
    __asm__("ei");

    /* A start counter in battery RAM. */
    REG(0x0000) = 0x0A;
    starts = REG(0xA000) | (REG(0xA001) << 8);
    if (REG(0xA002) != 0x5A) starts = 0;
    starts++;
    REG(0xA000) = starts & 0xFF;
    REG(0xA001) = starts >> 8;
    REG(0xA002) = 0x5A;
    REG(0x0000) = 0x00;

    send_border();
    lcd_off();
    load_picture();
    if (boot_a == 0x11) colour_palettes();
    REG(BGP) = 0xE4;
    REG(OBP0) = 0xD0;
    REG(WY) = 128;  /* two rows of bar at the bottom */
    REG(WX) = 7;
    REG(LCDC) = 0x80 | 0x40 | 0x20 | 0x10 | 0x02 | 0x01; /* window map 0x9C00 */
    sound_on();
    sprite_x = 84;
    sprite_y = 80;

    for (;;) {
        wait_frames(1);
        REG(SCX) = REG(SCX) + 1;
        if ((frames & 1) == 0) REG(SCY) = REG(SCY) + 1;
        pad = read_pad();
        if (pad & 0x01) sprite_x++;
        if (pad & 0x02) sprite_x--;
        if (pad & 0x04) sprite_y--;
        if (pad & 0x08) sprite_y++;
        oam[0] = sprite_y;
        oam[1] = sprite_x;
        oam[2] = 3;
        oam[3] = 0;
        oam[4] = sprite_y;
        oam[5] = sprite_x + 8;
        oam[6] = 3;
        oam[7] = 0x20;
        if (++step_timer == 8) {
            step_timer = 0;
            play_step();
        }
    }
}
