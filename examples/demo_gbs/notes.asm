; Notes and drums.
;
; A note number picks a row of NoteTable: C2 = 1 up to B7 = 72, twelve to the
; octave (Cs4 is C sharp 4). A row holds the square channels' 11-bit
; frequency value f, which sounds at 131072 / (2048 - f) Hz on the console
; and at 44100 * 47 / (16 * (2048 - f)) Hz in Tunelark Deck's sound model,
; about 1.2% lower; the rows are tuned to the console, A4 = 440 Hz.

; The tuning note of song 3 (see songs.asm): square B holds this value, which
; Tunelark Deck plays at 44100 * 47 / (16 * (2048 - 1750)) = 434.71 Hz.
NOTE_A4 = 1750

C2 = 1
Cs2 = 2
D2 = 3
Ds2 = 4
E2 = 5
F2 = 6
Fs2 = 7
G2 = 8
Gs2 = 9
A2 = 10
As2 = 11
B2 = 12

C3 = 13
Cs3 = 14
D3 = 15
Ds3 = 16
E3 = 17
F3 = 18
Fs3 = 19
G3 = 20
Gs3 = 21
A3 = 22
As3 = 23
B3 = 24

C4 = 25
Cs4 = 26
D4 = 27
Ds4 = 28
E4 = 29
F4 = 30
Fs4 = 31
G4 = 32
Gs4 = 33
A4 = 34
As4 = 35
B4 = 36

C5 = 37
Cs5 = 38
D5 = 39
Ds5 = 40
E5 = 41
F5 = 42
Fs5 = 43
G5 = 44
Gs5 = 45
A5 = 46
As5 = 47
B5 = 48

C6 = 49
Cs6 = 50
D6 = 51
Ds6 = 52
E6 = 53
F6 = 54
Fs6 = 55
G6 = 56
Gs6 = 57
A6 = 58
As6 = 59
B6 = 60

C7 = 61
Cs7 = 62
D7 = 63
Ds7 = 64
E7 = 65
F7 = 66
Fs7 = 67
G7 = 68
Gs7 = 69
A7 = 70
As7 = 71
B7 = 72

NoteTable:
    dw 0                         ; REST: never read
    dw 44, 157, 263, 363, 457, 547, 631, 711, 786, 856, 923, 986   ; C2-B2
    dw 1046, 1102, 1155, 1205, 1253, 1297, 1339, 1379, 1417, 1452, 1486, 1517   ; C3-B3
    dw 1547, 1575, 1602, 1627, 1650, 1673, 1694, 1714, 1732, NOTE_A4, 1767, 1783   ; C4-B4
    dw 1798, 1812, 1825, 1837, 1849, 1860, 1871, 1881, 1890, 1899, 1907, 1915   ; C5-B5
    dw 1923, 1930, 1936, 1943, 1949, 1954, 1959, 1964, 1969, 1974, 1978, 1982   ; C6-B6
    dw 1985, 1989, 1992, 1995, 1998, 2001, 2004, 2006, 2009, 2011, 2013, 2015   ; C7-B7

; Drums for the noise channel: an NR43 value (clock shift in bits 7-4, 7-bit
; width in bit 3, divider in bits 2-0) and a spare byte for the NR44 slot.
; Each drum sounds best with its own envelope, set with SET_ENV before it.
KICK  = 1
SNARE = 2
HAT   = 3

KICK_ENV  = $F1                  ; loud, gone in a quarter second
SNARE_ENV = $C2
HAT_ENV   = $71                  ; short and quiet
SOFT_HAT_ENV = $61

DrumTable:
    db 0, 0                      ; REST: never read
    db $61, 0                    ; KICK: a slow, low rumble
    db $22, 0                    ; SNARE: a middle hiss
    db $00, 0                    ; HAT: the brightest noise
