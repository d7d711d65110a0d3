; Test program: never ends, so the instruction budget must stop it.
bits 16
org 100h
        jmp $
