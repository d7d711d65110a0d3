# LUNIVAR.EXE is built here directly; the host side (pcsim, tests) through CMake in build/host.
.PHONY: all exe setup host test freedos run dosbox pictures dist bench sweep fuzz soak clean help
.DEFAULT_GOAL := all

B      := build
OBJ    := $(B)/dos
EXE    := $(B)/LUNIVAR.EXE
JOBS   ?= $(shell nproc)
# The emulators' runs mostly wait on emulated time: even two cores keep four of them busy.
TEST_JOBS ?= $(shell n=$(JOBS); [ $$n -lt 4 ] && n=4; echo $$n)

CXX16  := g++
# Passes that cost LUNIVAR.EXE bytes at -Oz (measured: together 100 bytes; each alone some), and
# one that -Oz leaves out and that saves some (28 bytes).
SIZE_FLAGS16 := -fno-caller-saves -fno-ipa-sra -fno-ipa-cp -fno-tree-tail-merge -fno-move-loop-invariants \
	-fno-if-conversion -fno-partial-inlining -fno-tree-coalesce-vars -flive-range-shrinkage
CXXFLAGS16 := -m16 -march=i386 -Oz -fomit-frame-pointer -fno-delete-null-pointer-checks -malign-data=abi -std=c++17 -ffreestanding -fno-exceptions -fno-rtti \
	-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-pie -fno-threadsafe-statics \
	-fcf-protection=none -fno-stack-protector -mno-mmx -mno-sse -nostdlib -mregparm=3 -freg-struct-return \
	-mpreferred-stack-boundary=2 -fno-jump-tables -ffunction-sections -fdata-sections -flto \
	$(SIZE_FLAGS16) -Wall -Wextra -Werror -I. -I$(OBJ)

DOS_CPP := $(wildcard frontend/*.cpp memory/*.cpp platform/*.cpp)
DOS_ASM := platform/start.asm resident/image.asm
DOS_OBJ := $(patsubst %.cpp,$(OBJ)/%.o,$(DOS_CPP)) $(patsubst %.asm,$(OBJ)/%.o,$(DOS_ASM))

all: exe

exe: $(EXE)

setup:
	@scripts/setup.sh

# The image's code labels as the assembler placed them, for the C++ side (resident/image.h):
# the image starts the segment, so an offset in image.o is the image offset. The fields below
# 000Eh are written by hand in image.h.
IMAGE_LABELS := $(OBJ)/resident/labels.h

$(IMAGE_LABELS): $(OBJ)/resident/image.o
	@echo "  LABELS $@"
	@{ echo "// Written by the build from the symbols of resident/image.asm."; \
	   echo "#pragma once"; echo "#include <stdint.h>"; echo "namespace Image {"; \
	   nm -n $< | awk '$$2 == "T" && $$1 >= "0000000e" { print "constexpr uint16_t " $$3 " = 0x" substr($$1, 5) ";" }'; \
	   echo "}  // namespace Image"; } > $@

# The one version number, in VERSION: the banner shows it, the package's LSM names it.
VERSION_H := $(OBJ)/version.h

$(VERSION_H): VERSION
	@mkdir -p $(dir $@)
	@{ echo "// Written by the build from VERSION."; echo "#define LUNIVAR_VERSION \"$$(cat $<)\""; } > $@

$(OBJ)/%.o: %.cpp Makefile | $(IMAGE_LABELS) $(VERSION_H)
	@mkdir -p $(dir $@)
	@echo "  CXX16 $<"
	@$(CXX16) $(CXXFLAGS16) -MMD -MP -c $< -o $@

$(OBJ)/%.o: %.asm Makefile
	@mkdir -p $(dir $@)
	@echo "  NASM  $<"
	@nasm -f elf32 -I$(dir $<) -MD $(@:.o=.d) -o $@ $<

$(B)/lunivar.elf: $(DOS_OBJ) platform/lunivar.ld
	@echo "  LD    $@"
	@$(CXX16) $(CXXFLAGS16) -flto-partition=one -no-pie -static -Wl,--build-id=none -Wl,-z,noexecstack \
	  -Wl,--no-warn-rwx-segments -T platform/lunivar.ld -Wl,--gc-sections -Wl,-Map,$(B)/lunivar.map -o $@ $(DOS_OBJ)

$(B)/lunivar.bin: $(B)/lunivar.elf
	@objcopy -O binary $< $@

$(B)/lunivar.sym: $(B)/lunivar.elf
	@nm -n $< > $@

# The MZ header needs the entry point and the memory end of the linked module.
$(EXE): $(B)/lunivar.bin $(B)/lunivar.sym platform/mzhead.asm
	@nasm -f bin -o $@ \
	  -DMODULE='"$(B)/lunivar.bin"' \
	  -DENTRY=0x$$(awk '$$3=="Start"{print $$1}' $(B)/lunivar.sym) \
	  -DMEMEND=0x$$(awk '$$3=="__memory_end"{print $$1}' $(B)/lunivar.sym) \
	  platform/mzhead.asm
	@echo "$(EXE): $$(stat -c %s $@) bytes"

# CMake builds LUNIVAR.EXE through make exe first (its target lunivar_exe), then the host side.
host:
	cmake -S . -B $(B)/host -DCMAKE_BUILD_TYPE=RelWithDebInfo -DE2E_FREEDOS_PARALLEL=$(JOBS) >/dev/null
	cmake --build $(B)/host -j $(JOBS)

# The targets that run something build first with the build's chatter in build/TARGET-build.log,
# shown only when the build fails: what they print is what they did and its result.
define built_quietly
@mkdir -p $(B)
@$(MAKE) --no-print-directory $(1) > $(B)/$@-build.log 2>&1 || \
	{ cat $(B)/$@-build.log; echo "make $@: the build failed (log: $(B)/$@-build.log)"; exit 1; }
endef

# DOSBox-X for the e2e runs: the npm packages pinned in e2e/package-lock.json, installed there.
E2E_NPM := e2e/node_modules/.package-lock.json

$(E2E_NPM): e2e/package.json e2e/package-lock.json
	cd e2e && npm ci --ignore-scripts --no-audit --no-fund

# ctest shows a test's line only when it fails (with its output), then its summary.
test: setup
	@echo "make test: building (log: $(B)/test-build.log), then every test, $(TEST_JOBS) at a time"
	$(call built_quietly,host dist $(E2E_NPM))
	@scripts/ctest.sh $(B)/host -j $(TEST_JOBS)

# Every e2e case on FreeDOS under QEMU, with each memory-manager configuration of the matrix.
freedos: setup
	@echo "make freedos: building (log: $(B)/freedos-build.log), then the FreeDOS cases, $(TEST_JOBS) at a time"
	$(call built_quietly,host dist)
	@scripts/ctest.sh $(B)/host -j $(TEST_JOBS) -L e2e.freedos

# The build's chatter goes to a log, shown only when the build fails. PROFILE names the machine
# (PROFILE=help lists them; without it, pcsim's default).
run: setup
	@mkdir -p $(B)
	@$(MAKE) --no-print-directory host > $(B)/run-build.log 2>&1 || { cat $(B)/run-build.log; exit 1; }
	@$(B)/host/shell/pcsim $(if $(PROFILE),--profile $(PROFILE)) $(EXE) $(ARGS)

# DOSBox in a window, on a copy of the build's files, so the session's writes stay out of build/.
dosbox: setup exe
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then echo "make dosbox: needs a display (DISPLAY is not set); make run needs none"; exit 1; fi
	@rm -rf $(B)/dosbox && mkdir -p $(B)/dosbox && cp $(EXE) $(B)/dosbox/
	@if [ -f doc/LUNIVAR.TXT ]; then cp doc/LUNIVAR.TXT $(B)/dosbox/; fi
	@echo "make dosbox: LUNIVAR.EXE $(ARGS) in DOSBox; type exit to quit"
	@dosbox -c "mount c $(abspath $(B)/dosbox)" -c "c:" -c "LUNIVAR $(ARGS)" > $(B)/dosbox.log 2>&1

# The FreeDOS package: build/LUNIVAR.ZIP.
dist:
	$(call built_quietly,exe)
	@scripts/dist.sh

# The pictures come from the real executable; the copies in doc/ are what the README shows and
# what a test compares with the build's. PICTURES names another folder to write them to.
PICTURES ?= doc
PICTURE_FILES := help.png install.png timeline.svg
pictures: setup
	$(call built_quietly,host)
	@mkdir -p $(B)/pictures $(PICTURES)
	@$(B)/host/pictures/lunivar_pictures $(B)/pictures
	@for f in $(PICTURE_FILES); do \
	  if cmp -s $(B)/pictures/$$f $(PICTURES)/$$f; then echo "$(PICTURES)/$$f: unchanged"; \
	  else if [ -f $(PICTURES)/$$f ]; then what=changed; else what=new; fi; \
	    cp $(B)/pictures/$$f $(PICTURES)/$$f && echo "$(PICTURES)/$$f: $$what"; fi; done

bench: setup
	$(call built_quietly,host)
	@$(B)/host/tests/lunivar_bench

# The hostile PC's long runs: every boundary of every run kind, many random command tails,
# a million ticks of an installed copy.
COUNT ?= 100000
SEED  ?= 1
TICKS ?= 1000000
sweep: setup
	$(call built_quietly,host)
	@$(B)/host/tests/lunivar_hostile sweep $(JOBS) $(KIND)

fuzz: setup
	$(call built_quietly,host)
	@$(B)/host/tests/lunivar_hostile fuzz $(COUNT) $(SEED) $(JOBS)

soak: setup
	$(call built_quietly,host)
	@$(B)/host/tests/lunivar_hostile soak $(TICKS) $(SEED)

clean:
	rm -rf $(B)

# One line for every target; a test holds it to the .PHONY list.
help:
	@echo "make all        (make alone) build build/LUNIVAR.EXE and print its size"
	@echo "make exe        the same"
	@echo "make setup      install the Debian packages the build and the tests need, if missing"
	@echo "make host       build LUNIVAR.EXE, then the simulated PC, the tests and the probes (CMake)"
	@echo "make test       install, build, run every test: a line only for a test that fails"
	@echo "make freedos    only the e2e cases on FreeDOS under QEMU, every memory manager"
	@echo "make run        LUNIVAR.EXE on the simulated PC in this terminal (ARGS=\"t30s\" PROFILE=help)"
	@echo "make dosbox     LUNIVAR.EXE in a DOSBox window (ARGS=\"now\"; needs a display)"
	@echo "make pictures   the pictures of doc/ anew from LUNIVAR.EXE, saying which changed (PICTURES=DIR)"
	@echo "make dist       the FreeDOS package, build/LUNIVAR.ZIP"
	@echo "make bench      instruction counts of the resident handlers and the control runs, sizes"
	@echo "make sweep      an interrupt at every place of every run kind, its time told first (KIND=)"
	@echo "make fuzz       random command tails on the hostile PC (COUNT=$(COUNT) SEED=$(SEED))"
	@echo "make soak       an installed copy low and high, tick after tick (TICKS=$(TICKS) SEED=$(SEED))"
	@echo "make clean      remove build/"
	@echo "make help       this list"

-include $(shell find $(OBJ) -name '*.d' 2>/dev/null)
