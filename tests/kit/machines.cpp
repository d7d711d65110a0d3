// The machines the tests run on, and the one table of the machines a copy can live on.
#include "kit/machines.h"

namespace lunivar {

Profile PlainPc()
{
    Profile p;
    p.xms = pcsim::XmsConfig{};
    p.dosUmb = false;
    p.dosUpperFree.clear();
    return p;
}

Profile DosUmbPc()
{
    Profile p = Profile::Dos622();
    p.xms.present = true;
    p.xms.freeUmbs.clear();
    p.xms.dosBlocks = false;
    p.xms.umbNotImplemented = false;
    p.dosUmb = true;
    // Blocks the profile already brings are kept. Only an empty list gets this one, D001h + 0FFFh
    // = E000h exclusive, so DOS has upper memory to give either way.
    if (p.dosUpperFree.empty())
        p.dosUpperFree = {{0xD001, 0x0FFF}};
    return p;
}

Profile XmsRawPc(const std::vector<UmbBlock>& pool)
{
    Profile p = Profile::XmsOnly();
    p.xms.present = true;
    // The caller's pool replaces the profile's own, so an empty pool leaves a driver with no block
    // to grant.
    p.xms.freeUmbs = pool;
    p.xms.dosBlocks = false;
    p.xms.umbNotImplemented = false;
    p.dosUmb = false;
    p.dosUpperFree.clear();
    return p;
}

Profile XmsRawOneBlockPc() { return XmsRawPc({{0xD000, 0x40}}); }

Profile DosBoxPc()
{
    Profile p = Profile::DosBoxLike();
    p.xms.present = true;
    // The free blocks stay those of the profile; only how they are handed out is fixed here.
    p.xms.dosBlocks = true;
    p.dosUmb = true;
    return p;
}

Profile DosBlockAtTopPc()
{
    Profile p = DosUmbPc();
    // 639 x 64 = 9FC0h, which leaves 40h paragraphs below A000h; LoadedHighAtTopPc puts its small
    // block there.
    p.arenaKb = 639;
    p.dosUpperFree = {{0xA000, 0x0FFF}};
    return p;
}

Profile LoadedHighAtTopPc()
{
    Profile p = DosBlockAtTopPc();
    // The small block ends at 9FD0h + 20h = 9FF0h, clear of A000h.
    p.dosUpperFree = {{0x9FD0, 0x20}, {0xA000, 0x0FFF}};
    p.loadHigh = true;
    return p;
}

Profile XmsRawAtChainEndPc() { return XmsRawPc({{0xA000, 0x1000}}); }

pcsim::RunOptions Redirected()
{
    pcsim::RunOptions o;
    o.redirect = true;
    return o;
}

std::string MachineName(const ::testing::TestParamInfo<CopyMachine>& info) { return info.param.name; }

}  // namespace lunivar
