// The installed plug-ins and the site editor on the admin page, against the running program: an
// Uninstall entry whose folder holds the test service and plug-in programs is listed with them,
// adopted into a new site whose passes stop and start them for real, and that site is edited
// (an entry removed, renamed, an entry added from the installed list) and the editor cancelled.
// Run by admin_page.mjs, whose consent watcher answers VARNOK's boxes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { messageShown } from './page_checks.mjs';

const kProduct = 'Varnok Test Security';
const kKey = 'HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VarnokTestSecurity';

const product = (page, list = 'installed-list') =>
  page.locator(`#${list} .installed_product`).filter({ has: page.locator('.installed_name', { hasText: kProduct }) });
const entryBox = (block, name) =>
  block.locator('tr').filter({ has: block.page().locator(`td:text-is("${name}")`) }).locator('label');
const entryNames = (block) => block.locator('tr td:nth-child(2)').allTextContents();

export async function runInstalledChecks(t) {
  const { page, check, until, sleep, readProfiles, screenshot, opt, consent, api, wine, winpath } = t;
  const file = () => fs.readFileSync(path.join(opt.app, 'varnok.json'));
  const alertOf = async (action) => {
    const shown = page.waitForEvent('dialog', { timeout: 10000 });
    const done = action();
    const d = await shown;
    const text = d.message();
    await d.accept();
    await done;
    return text;
  };
  const serviceState = async (name) => {
    const v = JSON.parse(await api('/getProcess'));
    const s = (v.Service || []).find((x) => x.Name === name);
    return s ? s.State : 'missing';
  };

  wine('reg', 'add', kKey, '/v', 'DisplayName', '/d', kProduct, '/f');
  wine('reg', 'add', kKey, '/v', 'Publisher', '/d', 'Varnok Test', '/f');
  wine('reg', 'add', kKey, '/v', 'InstallLocation', '/d', winpath(opt.vendor), '/f');
  try {
    await check('the installed list shows the product whose folder holds the test service and programs', async () => {
      await api('/allStopAndStart', { cmd: 'start' });  // the plug-in programs run
      await page.click('#btn-refresh-targets');
      const began = Date.now();
      await page.click('#btn-installed-load');
      await page.waitForSelector('#installed-body', { state: 'visible', timeout: 60000 });
      console.log(`     installed list drawn ${Date.now() - began} ms after the click`);
      const block = product(page);
      assert.equal(await block.count(), 1, 'the product is listed once');
      assert.match(await block.locator('.installed_meta').textContent(), /^Varnok Test · 폴더: Z:\\/);
      const names = await entryNames(block);
      for (const n of ['vplug.exe', 'VarnokPageSvc', 'VarnokPageNs'])
        assert.ok(names.includes(n), `${n} among ${names}`);
      const svcRow = block.locator('tr').filter({ has: page.locator('td:text-is("VarnokPageSvc")') });
      assert.match(await svcRow.textContent(), /정지가능/);
      const nsRow = block.locator('tr').filter({ has: page.locator('td:text-is("VarnokPageNs")') });
      assert.match(await nsRow.textContent(), /정지불가/);
      const plugRow = block.locator('tr').filter({ has: page.locator('td:text-is("vplug.exe")') });
      assert.match(await plugRow.textContent(), /vplug\.exe -tray/, 'the command line read from the process');
      // Nothing of Windows', of the browsers' or VARNOK's own anywhere in the list.
      const all = await page.locator('#installed-list tr td:nth-child(2)').allTextContents();
      for (const n of ['VARNOK.exe', 'services.exe', 'explorer.exe', 'winedevice.exe', 'svchost.exe', 'msedge.exe'])
        assert.ok(!all.includes(n), `${n} is not listed`);
      await screenshot('installed-list.png');
    });

    await check('adopting: the capture\'s checks, then the ticked product becomes a new site after consent', async () => {
      const before = file();
      assert.equal(await alertOf(() => page.click('#btn-installed-add-new')), '사이트명을 입력하세요.');
      await page.fill('#installed-site-name', 'vbank');
      assert.equal(await alertOf(() => page.click('#btn-installed-add-new')),
        '이미 존재하는 사이트입니다. 다른 사이트명을 입력하십시요.');
      await page.fill('#installed-site-name', 'vadopt');
      assert.equal(await alertOf(() => page.click('#btn-installed-add-new')), '관리대상 프로그램/서비스가 없습니다.');
      assert.ok(file().equals(before), 'nothing sent');
      const block = product(page);
      await block.locator('label').first().click();  // the whole product
      await entryBox(block, 'VarnokPageNs').click();  // but this one
      const n = consent.answered();
      await page.click('#btn-installed-add-new');
      await until('the outcome', async () => (await page.locator('#installed-result').isVisible()), 60000);
      assert.match(await page.textContent('#installed-result'), /^'vadopt' 사이트를 추가했습니다\.?$/);
      await until('one box', () => consent.answered() === n + 1, 10000);
      const adopted = readProfiles().Targets.at(-1);
      assert.equal(adopted.SiteName, 'vadopt');
      assert.ok(adopted.Service.some((s) => s.Name === 'VarnokPageSvc'), JSON.stringify(adopted.Service));
      assert.ok(!adopted.NsService.some((s) => s.Name === 'VarnokPageNs'), 'the entry left unticked');
      const plug = adopted.Process.find((p) => p.Name === 'vplug.exe');
      assert.ok(plug && plug.CommandLine.endsWith('vplug.exe -tray'), JSON.stringify(adopted.Process));
      // Its passes stop and start the service for real.
      await api('/selectStop', { siteNames: '["vadopt"]' });
      assert.equal(await serviceState('VarnokPageSvc'), 'Stopped');
      await api('/selectStart', { siteNames: '["vadopt"]' });
      assert.equal(await serviceState('VarnokPageSvc'), 'Running');
    });

    await check('editing a site: cancel keeps it; remove, rename and add take effect only after consent, in place', async () => {
      await page.click('#btn-refresh-targets');
      const row = page.locator('#manage-process-list tr').filter({ has: page.locator('.site_name', { hasText: /^vadopt$/ }) });
      const place = readProfiles().Targets.findIndex((x) => x.SiteName === 'vadopt');
      const before = file();
      await row.locator('.site_name').click();
      await page.waitForSelector('#edit-modal.active');
      const programs = await page.locator('#edit-process-list tr td:first-child').allTextContents();
      assert.ok(programs.includes('vplug.exe'), programs.join());
      const services = await page.locator('#edit-service-list tr td:first-child').allTextContents();
      assert.ok(services.includes('VarnokPageSvc'), services.join());
      await page.locator('#edit-service-list tr').first().locator('td.td_delcross').click();
      await page.fill('#edit-site-name', 'vchanged');
      await page.click('#btn-edit-cancel');
      await page.waitForSelector('#edit-modal', { state: 'hidden' });
      assert.ok(file().equals(before), 'cancel: the file as it was');

      await row.locator('.site_name').click();
      await page.waitForSelector('#edit-modal.active');
      assert.equal(await page.inputValue('#edit-site-name'), 'vadopt', 'the cancelled rename is gone');
      assert.deepEqual(await page.locator('#edit-service-list tr td:first-child').allTextContents(), services,
        'the cancelled removal is gone');
      const plugRow = page.locator('#edit-process-list tr').filter({ has: page.locator('td:text-is("vplug.exe")') });
      await plugRow.locator('td.td_delcross').click();
      await page.fill('#edit-site-name', 'vbank');
      assert.equal(await alertOf(() => page.click('#btn-edit-save')), '이미 존재하는 사이트입니다. 다른 사이트명을 입력하십시요.');
      await page.fill('#edit-site-name', 'vadopt2');
      await page.click('#btn-edit-show-installed');
      await page.waitForSelector('#edit-installed', { state: 'visible', timeout: 60000 });
      await entryBox(product(page, 'edit-installed-list'), 'VarnokPageNs').click();
      await page.click('#btn-edit-add-ticked');
      assert.ok((await page.locator('#edit-nsservice-list tr td:first-child').allTextContents()).includes('VarnokPageNs'));
      await screenshot('site-editor.png');
      try {
        consent.mode('n');
        await page.click('#btn-edit-save');
        await until('the refusal', () => page.locator('#edit-result').isVisible(), 60000);
        assert.match(await page.textContent('#edit-result'), /^저장하지 않았습니다\. VARNOK 창에서 '아니요'/);
        assert.ok(file().equals(before), '"n": the file as it was, byte for byte');
        consent.mode('y');
        await page.click('#btn-edit-save');
        await page.waitForSelector('#edit-modal', { state: 'hidden', timeout: 60000 });
      } finally {
        consent.mode('y');
      }
      assert.equal(await messageShown(page), "'vadopt2' 사이트를 저장했습니다");
      const targets = readProfiles().Targets;
      assert.equal(targets[place].SiteName, 'vadopt2', 'in its place');
      assert.ok(!targets[place].Process.some((p) => p.Name === 'vplug.exe'), 'the program is gone');
      assert.ok(targets[place].NsService.some((s) => s.Name === 'VarnokPageNs'), 'the added service');
      assert.ok(!targets.some((x) => x.SiteName === 'vadopt'));
      await page.click('#message-close');
    });
  } finally {
    if (await page.locator('#edit-modal.active').count()) await page.click('#btn-edit-cancel');
    wine('reg', 'delete', kKey, '/f');
    await api('/delTarget', { siteName: 'vadopt2' });
    await api('/delTarget', { siteName: 'vadopt' });
    await page.click('#btn-refresh-targets');
    await sleep(200);
  }
}
