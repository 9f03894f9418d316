; The songs. Each is its wave (16 bytes for wave RAM) and four streams:
; square A, square B, wave, noise. Every channel loops on its own; the loop
; lengths of a song divide each other, so its channels stay in step.

NUM_SONGS = 3

SongTable:
    dw Song1, Song2, Song3

Song1:                           ; "March": C major, an eighth note = 12 frames
    dw WaveTriangle, S1SquareA, S1SquareB, S1Wave, S1Noise
Song2:                           ; "Starfield": A minor, an eighth = 16 frames,
    dw WaveSaw, S2SquareA, S2SquareB, S2Wave, S2Noise  ; lasers by sweep
Song3:                           ; "Tuning Fork": a 4 s tuning note, then a waltz
    dw WaveSine, S3SquareA, S3SquareB, S3Wave, S3Noise

; Waves: 32 samples of 0-15, the first of each pair in the high nibble.
WaveTriangle:
    db $01, $23, $45, $67, $89, $AB, $CD, $EF, $FE, $DC, $BA, $98, $76, $54, $32, $10
WaveSaw:
    db $00, $11, $22, $33, $44, $55, $66, $77, $88, $99, $AA, $BB, $CC, $DD, $EE, $FF
WaveSine:
    db $89, $AC, $DE, $EF, $FF, $EE, $DC, $A9, $86, $53, $21, $10, $00, $11, $23, $56

; ---- song 1: March (loops every 768 frames) ---------------------------------

S1SquareA:                       ; the tune
    db SET_DUTY, $80, SET_ENV, $C3
.loop:
    db C5, 12, E5, 12, G5, 12, C6, 24, G5, 12, E5, 12, G5, 12     ; C
    db A5, 24, E5, 12, C5, 12, E5, 12, A5, 12, G5, 24             ; Am
    db F5, 12, A5, 12, C6, 12, A5, 12, F5, 24, A5, 12, C6, 12     ; F
    db B5, 24, A5, 12, G5, 12, F5, 12, D5, 12, G5, 24             ; G
    db E6, 24, D6, 12, C6, 12, G5, 24, E5, 24                     ; C
    db A5, 12, C6, 12, E6, 24, D6, 12, C6, 12, B5, 24             ; Am
    db A5, 24, C6, 12, A5, 12, G5, 12, F5, 12, E5, 12, F5, 12     ; F
    db D5, 12, G5, 12, B5, 12, D6, 12, B5, 24, REST, 24           ; G
    db JUMP
    dw .loop

S1SquareB:                       ; broken chords, thin and soft (384 frames)
    db SET_DUTY, $40, SET_ENV, $62
.loop:
    db C4, 12, E4, 12, G4, 12, E4, 12, C4, 12, E4, 12, G4, 12, E4, 12
    db A3, 12, C4, 12, E4, 12, C4, 12, A3, 12, C4, 12, E4, 12, C4, 12
    db F3, 12, A3, 12, C4, 12, A3, 12, F3, 12, A3, 12, C4, 12, A3, 12
    db G3, 12, B3, 12, D4, 12, B3, 12, G3, 12, B3, 12, D4, 12, B3, 12
    db JUMP
    dw .loop

S1Wave:                          ; the bass (384 frames)
.loop:
    db C3, 24, C3, 12, G2, 12, C3, 24, G2, 24
    db A2, 24, A2, 12, E2, 12, A2, 24, E2, 24
    db F2, 24, F2, 12, C3, 12, F2, 24, C3, 24
    db G2, 24, G2, 12, D3, 12, G2, 24, D3, 24
    db JUMP
    dw .loop

S1Noise:                         ; one bar (96 frames)
.loop:
    db SET_ENV, KICK_ENV,  KICK,  12
    db SET_ENV, HAT_ENV,   HAT,   12
    db SET_ENV, SNARE_ENV, SNARE, 12
    db SET_ENV, HAT_ENV,   HAT,   12
    db SET_ENV, KICK_ENV,  KICK,  12
    db                     KICK,  12
    db SET_ENV, SNARE_ENV, SNARE, 12
    db SET_ENV, HAT_ENV,   HAT,   12
    db JUMP
    dw .loop

; ---- song 2: Starfield (loops every 512 frames) ------------------------------

S2SquareA:                       ; lasers on the off-beats
    db SET_SWEEP, $1F            ; a sweep step every 1/128 s, downward by
                                 ; f / 128: each note dives
    db SET_DUTY, $00, SET_ENV, $A2
.loop:
    db REST, 16, E6, 16, REST, 16, A6, 16, REST, 16, E6, 16, REST, 16, A6, 16   ; Am
    db REST, 16, F6, 16, REST, 16, C6, 16, REST, 16, F6, 16, REST, 16, C6, 16   ; F
    db REST, 16, G6, 16, REST, 16, D6, 16, REST, 16, G6, 16, REST, 16, D6, 16   ; G
    db REST, 16, E6, 16, REST, 16, B5, 16, REST, 16, E6, 16, REST, 16, B5, 16   ; Em
    db JUMP
    dw .loop

S2SquareB:                       ; the tune
    db SET_DUTY, $80, SET_ENV, $A7
.loop:
    db A4, 32, C5, 16, E5, 16, A5, 48, G5, 16                     ; Am
    db F5, 32, E5, 16, D5, 16, C5, 48, A4, 16                     ; F
    db B4, 32, D5, 16, G5, 16, F5, 32, E5, 16, D5, 16             ; G
    db E5, 64, REST, 16, B4, 16, E5, 16, G5, 16                   ; Em
    db JUMP
    dw .loop

S2Wave:                          ; octave bass
.loop:
    db A2, 16, A3, 16, A2, 16, A3, 16, A2, 16, A3, 16, A2, 16, A3, 16
    db F2, 16, F3, 16, F2, 16, F3, 16, F2, 16, F3, 16, F2, 16, F3, 16
    db G2, 16, G3, 16, G2, 16, G3, 16, G2, 16, G3, 16, G2, 16, G3, 16
    db E2, 16, E3, 16, E2, 16, E3, 16, E2, 16, E3, 16, E2, 16, E3, 16
    db JUMP
    dw .loop

S2Noise:                         ; one bar in sixteenths (128 frames)
.loop:
    db SET_ENV, KICK_ENV,  KICK,  8
    db SET_ENV, HAT_ENV,   HAT,   8, HAT, 8, HAT, 8
    db SET_ENV, SNARE_ENV, SNARE, 8
    db SET_ENV, HAT_ENV,   HAT,   8, HAT, 8, HAT, 8
    db SET_ENV, KICK_ENV,  KICK,  8
    db SET_ENV, HAT_ENV,   HAT,   8
    db SET_ENV, KICK_ENV,  KICK,  8
    db SET_ENV, HAT_ENV,   HAT,   8
    db SET_ENV, SNARE_ENV, SNARE, 8
    db SET_ENV, HAT_ENV,   HAT,   8, HAT, 8, HAT, 8
    db JUMP
    dw .loop

; ---- song 3: Tuning Fork ------------------------------------------------------
;
; For the first 240 frames (0 to 4 s) square B alone holds A4: frequency value
; NOTE_A4 in NR23/NR24, 50% duty, volume 15 with no envelope, every other
; channel silent. Then a waltz in A major, a beat = 20 frames, looping every
; 480 frames without the tuning note.

S3SquareA:                       ; the tune
    db REST, 240
    db SET_DUTY, $80, SET_ENV, $B5
.loop:
    db E5, 40, Cs5, 20                                            ; A
    db D5, 20, Fs5, 20, A5, 20                                    ; D
    db Gs5, 40, B5, 20                                            ; E
    db A5, 60                                                     ; A
    db Cs6, 40, B5, 20                                            ; A
    db A5, 20, Fs5, 20, D5, 20                                    ; D
    db E5, 20, Gs5, 20, B5, 20                                    ; E
    db A5, 40, REST, 20                                           ; A
    db JUMP
    dw .loop

S3SquareB:
    db SET_DUTY, $80, SET_ENV, $F0
    db A4, 240                   ; the tuning note (its row of NoteTable is NOTE_A4)
    db SET_DUTY, $40, SET_ENV, $72
.loop:                           ; off-beat chords (240 frames)
    db REST, 20, Cs4, 20, E4, 20
    db REST, 20, D4, 20, Fs4, 20
    db REST, 20, D4, 20, Gs4, 20
    db REST, 20, Cs4, 20, E4, 20
    db JUMP
    dw .loop

S3Wave:                          ; the bass on the downbeat (240 frames)
    db REST, 240
.loop:
    db A2, 40, E2, 20
    db D3, 40, A2, 20
    db E2, 40, B2, 20
    db A2, 60
    db JUMP
    dw .loop

S3Noise:                         ; soft hats on beats two and three (60 frames)
    db REST, 240
    db SET_ENV, SOFT_HAT_ENV
.loop:
    db REST, 20, HAT, 20, HAT, 20
    db JUMP
    dw .loop
