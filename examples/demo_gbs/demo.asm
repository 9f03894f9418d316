; Tunelark Demo: a GBS music module of our own. Three songs on all four sound
; channels, played by a small sequencer.
;
; init (song number in A, counted from 0) sets up the sound registers, writes
; the song's wave into wave RAM and points each channel at its stream; play,
; called 60 times a second, advances the streams.
;
; The code keeps to what every player can run: plain writes to the sound
; registers and wave RAM, variables in work RAM, no interrupts, no bank
; switching, and no HALT or STOP.
;
; Build: gbsasm demo.asm -o demo.gbs (the build does this; see
; tools/gbsasm/CMakeLists.txt).

    gbs_title      "Tunelark Demo"
    gbs_author     "Tunelark Deck"
    gbs_copyright  "2026 Tunelark Deck"
    gbs_songs      NUM_SONGS
    gbs_first_song 1
    gbs_init       init
    gbs_play       play
    gbs_stack      STACK_TOP
    gbs_timer      0, 0          ; play on every vertical blank, about 60 Hz

LOAD_ADDRESS = $0400             ; clear of the player's call stub at $0100
STACK_TOP    = $E000             ; grows down from the top of work RAM

; ---- sound registers ------------------------------------------------------

NR10 = $FF10                     ; square A: sweep
NR11 = $FF11                     ;           duty, length
NR12 = $FF12                     ;           envelope
NR13 = $FF13                     ;           frequency low
NR14 = $FF14                     ;           trigger, frequency high
NR21 = $FF16                     ; square B (no sweep)
NR22 = $FF17
NR23 = $FF18
NR24 = $FF19
NR30 = $FF1A                     ; wave: DAC on/off
NR31 = $FF1B                     ;       length
NR32 = $FF1C                     ;       output level
NR33 = $FF1D
NR34 = $FF1E
NR41 = $FF20                     ; noise: length
NR42 = $FF21                     ;        envelope
NR43 = $FF22                     ;        clock and width
NR44 = $FF23                     ;        trigger
NR50 = $FF24                     ; master volume
NR51 = $FF25                     ; panning
NR52 = $FF26                     ; sound on/off
WAVE_RAM   = $FF30
WAVE_BYTES = 16                  ; 32 four-bit samples
TRIGGER    = $80                 ; NRx4 bit 7

; ---- streams ----------------------------------------------------------------
;
; Each channel plays a stream of events:
;   db note, frames     play a note (notes.asm) for 1-255 frames of 1/60 s;
;                       note REST silences the channel for that time
;   db SET_SWEEP, v     the NRx0 value sent with every later note
;                       (square A: the sweep)
;   db SET_DUTY, v      the NRx1 value (squares: duty in bits 7-6)
;   db SET_ENV, v       the NRx2 value: envelope, or on the wave channel the
;                       output level (SET_LEVEL)
;   db JUMP / dw label  go on at label; every stream ends in a loop
; On the noise channel a note is a drum (KICK, SNARE, HAT).

REST      = 0
CMD_FIRST = $F0                  ; stream bytes from here on are commands
SET_SWEEP = CMD_FIRST + 0        ; the three stores into CH_REG0..CH_REG2
SET_DUTY  = CMD_FIRST + 1
SET_ENV   = CMD_FIRST + 2
SET_LEVEL = SET_ENV
JUMP      = $FF

; ---- variables --------------------------------------------------------------

; One record a channel. All records lie in one 256-byte page, so a record
; offset is added to the low byte of its address alone.
CH_PTR       = 0                 ; 2 bytes: the next stream byte
CH_WAIT      = 2                 ; frames until the next event
CH_REG0      = 3                 ; NRx0, NRx1, NRx2 values sent with each note
CH_REG1      = 4
CH_REG2      = 5
CH_SIZE      = 6
NUM_CHANNELS = 4

chan_state = $C000               ; NUM_CHANNELS records
cur_chan   = chan_state + NUM_CHANNELS * CH_SIZE   ; channel play is on, 0-3

; ---- code -------------------------------------------------------------------

    org LOAD_ADDRESS

init:
    cp NUM_SONGS
    jr c, .known
    xor a                        ; a song number we lack plays the first song
.known:
    add a, a
    ld l, a
    ld h, 0
    ld de, SongTable
    add hl, de
    ld a, (hl+)
    ld h, (hl)
    ld l, a                      ; HL = the song: its wave, then four streams
    push hl

    ld a, $80
    ldh (NR52), a                ; sound on
    ld a, $77
    ldh (NR50), a                ; full master volume
    ld a, $FF
    ldh (NR51), a                ; every channel on both sides
    xor a
    ldh (NR10), a                ; no sweep
    ldh (NR12), a                ; squares and noise quiet until their first note
    ldh (NR22), a
    ldh (NR42), a
    ldh (NR32), a
    ldh (NR30), a                ; wave off while its RAM is written

    pop hl
    ld a, (hl+)
    ld e, a
    ld a, (hl+)
    ld d, a                      ; DE = the wave, HL = the streams
    push hl
    ld hl, WAVE_RAM
    ld b, WAVE_BYTES
.wave:
    ld a, (de)
    inc de
    ld (hl+), a
    dec b
    jr nz, .wave
    ld a, $80
    ldh (NR30), a                ; wave on again

    pop de
    ld hl, chan_state
    ld bc, DefaultVoices
.channel:
    ld a, (de)
    inc de
    ld (hl+), a                  ; CH_PTR: the stream's start
    ld a, (de)
    inc de
    ld (hl+), a
    ld a, 1
    ld (hl+), a                  ; CH_WAIT: the first play call starts it
    ld a, (bc)
    inc bc
    ld (hl+), a                  ; CH_REG0..CH_REG2: the channel's default voice
    ld a, (bc)
    inc bc
    ld (hl+), a
    ld a, (bc)
    inc bc
    ld (hl+), a
    ld a, l
    cp low(chan_state + NUM_CHANNELS * CH_SIZE)
    jr nz, .channel
    ret

play:
    xor a
    ld (cur_chan), a
    ld hl, chan_state
.channel:
    push hl
    call step_channel
    pop hl
    ld de, CH_SIZE
    add hl, de
    ld a, (cur_chan)
    inc a
    ld (cur_chan), a
    cp NUM_CHANNELS
    jr nz, .channel
    ret

; One frame of channel cur_chan, whose record is at HL.
step_channel:
    inc hl
    inc hl
    dec (hl)                     ; CH_WAIT
    ret nz                       ; the current note goes on
    dec hl
    ld d, (hl)
    dec hl
    ld e, (hl)                   ; DE = the stream, HL = the record
.read:
    ld a, (de)
    inc de
    cp CMD_FIRST
    jr c, .event
    cp JUMP
    jr z, .jump
    sub CMD_FIRST - CH_REG0      ; SET_x: the offset of its CH_REG byte
    push hl
    add a, l
    ld l, a
    ld a, (de)
    inc de
    ld (hl), a
    pop hl
    jr .read
.jump:
    ld a, (de)
    ld c, a
    inc de
    ld a, (de)
    ld d, a
    ld e, c
    jr .read

.event:
    ld b, a                      ; B = the note, REST = 0
    ld a, (de)
    inc de
    ld (hl), e                   ; CH_PTR: past this event
    inc hl
    ld (hl), d
    inc hl
    ld (hl+), a                  ; CH_WAIT: its length
    push hl                      ; CH_REG0
    call channel_info            ; C = the channel's NRx0, HL = its note table
    ld a, b
    or a
    jr z, .rest
    add a, a
    add a, l
    ld l, a
    ld a, 0
    adc a, h
    ld h, a
    ld a, (hl+)
    ld e, a
    ld d, (hl)                   ; E, D = the note's NRx3 and NRx4 values
    pop hl
    xor a
    ld (c), a                    ; NRx0 = 0 first: the wave channel goes off, so
                                 ; its trigger never lands on a playing wave
    ld a, (hl+)
    ld (c), a                    ; NRx0: sweep, or wave on
    inc c
    ld a, (hl+)
    ld (c), a                    ; NRx1: duty
    inc c
    ld a, (hl)
    ld (c), a                    ; NRx2: envelope, or wave level
    inc c
    ld a, e
    ld (c), a                    ; NRx3: frequency low, or the noise kind
    inc c
    ld a, d
    or TRIGGER
    ld (c), a                    ; NRx4: frequency high, and start the note
    ret
.rest:
    pop hl
    inc c
    inc c
    xor a
    ld (c), a                    ; NRx2 = 0: volume 0, or wave level 0
    ret

; C = the low byte of channel cur_chan's NRx0 address, HL = its note table.
channel_info:
    ld a, (cur_chan)
    ld l, a
    add a, a
    add a, l                     ; three bytes a channel
    ld l, a
    ld h, 0
    ld de, ChannelInfo
    add hl, de
    ld a, (hl+)
    ld c, a
    ld a, (hl+)
    ld h, (hl)
    ld l, a
    ret

ChannelInfo:
    db low(NR10)
    dw NoteTable
    db low(NR21) - 1             ; square B has no NR20; writing its slot does nothing
    dw NoteTable
    db low(NR30)
    dw NoteTable + 12 * 2        ; the wave channel sounds an octave below a
                                 ; square at the same value: read an octave up
    db low(NR41) - 1             ; nor is there an NR40
    dw DrumTable

DefaultVoices:                   ; CH_REG0..CH_REG2 until a stream sets them
    db $00, $80, $F3             ; square A: no sweep, 50% duty, loud, decaying
    db $00, $80, $F3             ; square B
    db $80, $00, $20             ; wave: on, length unused, full level
    db $00, $00, $F2             ; noise

    include "notes.asm"
    include "songs.asm"
