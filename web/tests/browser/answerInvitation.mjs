// Opens an invitation link in headless Chromium, fills the form, presses a button and reports
// what the browser saw, as one JSON object on standard output.
//
//   node answerInvitation.mjs '<json>'
//     url          the invitation link
//     locale       the browser's language (its Accept-Language), e.g. "en-US" or "pt-BR"
//     fields       {"temporary-password": ..., "new-password": ..., "new-password-confirmation": ...}
//     button       "accept" or "reject"
//     screenshots  {"form": png path, "answer": png path}
//
// Environment: KELBAX_CHROMIUM, the browser (default /usr/bin/chromium).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const job = JSON.parse(process.argv[2]);
const profile = mkdtempSync(join(tmpdir(), 'kelBax-chromium-'));

// What the page shows a person, and what its form holds.
async function describe(page, response) {
  return page.evaluate((status) => ({
    status,
    title: document.title,
    language: document.documentElement.lang,
    text: document.body.innerText,
    passwordFields: [...document.querySelectorAll('input[type=password]')].map((f) => ({ name: f.name, value: f.value })),
    buttons: [...document.querySelectorAll('button')].map((b) => ({ value: b.value, text: b.innerText })),
    url: location.href,
    signIn: (() => {
      const link = document.querySelector('#sign-in');
      return link ? { href: link.href, visible: link.offsetParent !== null } : null;
    })(),
  }), response ? response.status() : 0);
}

let context;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.KELBAX_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    locale: job.locale,
    viewport: { width: 900, height: 700 },
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
           '--disable-gpu', '--disable-quic', '--no-proxy-server'],
  });
  const page = context.pages()[0] ?? await context.newPage();
  const opened = await page.goto(job.url, { waitUntil: 'load' });
  const result = { form: await describe(page, opened), headers: { form: opened.headers() } };
  await page.screenshot({ path: job.screenshots.form, fullPage: true });

  for (const [name, value] of Object.entries(job.fields)) await page.fill(`input[name="${name}"]`, value);
  const [answered] = await Promise.all([
    page.waitForResponse((response) => response.request().method() === 'POST'),
    page.click(`button[value="${job.button}"]`),
  ]);
  await page.waitForLoadState('load');
  result.answer = await describe(page, answered);
  result.headers.answer = answered.headers();
  result.postedUrl = answered.url();
  result.postedBody = answered.request().postData();
  await page.screenshot({ path: job.screenshots.answer, fullPage: true });
  process.stdout.write(JSON.stringify(result) + '\n');
} finally {
  if (context) await context.close();
  rmSync(profile, { recursive: true, force: true });
}
