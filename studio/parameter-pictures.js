// "What it does": beside each number parameter, on request, three small
// pictures of the tree at the low end of its range, at the current value
// and at the high end, each the three-view frame the engine grows for those
// values. They grow in a worker of their own, so that neither the page nor
// the tree on show waits for them; a picture whose tree takes longer than
// kMostMs is given up (its worker ended and a new one started).
import { startGrower, isCancelled } from './grower.js';

const kMostMs = 4000;
const kWidth = 320;
const kHeight = 200;

// form: the parameters' form, whose rows are .parameter[data-key];
// reference: the parameters' table; values(): the current values.
export function createParameterPictures(form, reference, values) {
  let grower = null;
  let open = null; // the key whose pictures are shown

  function pictureGrower() {
    grower ??= startGrower();
    return grower;
  }

  async function picture(canvas, caption, entryValues, text) {
    const job = pictureGrower().frame(entryValues);
    const timer = setTimeout(() => grower.cancel(), kMostMs);
    try {
      const answer = await job;
      if (answer.exitCode === 0) {
        canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(answer.frame.buffer,
          answer.frame.byteOffset, answer.frame.byteLength), kWidth, kHeight), 0, 0);
        caption.textContent = `${text}: ${(answer.counts.branches + answer.counts.leaves).toLocaleString('en')} records`;
      } else {
        caption.textContent = `${text}: ${answer.message || `exit code ${answer.exitCode}`}`;
      }
    } catch (error) {
      caption.textContent = isCancelled(error) ? `${text}: more than ${kMostMs / 1000} s to grow` : `${text}: ${error.message}`;
    } finally {
      clearTimeout(timer);
    }
  }

  async function show(info, row, button) {
    row.querySelector('.pictures')?.remove();
    if (open === info.key) {
      open = null;
      button.setAttribute('aria-expanded', 'false');
      return;
    }
    form.querySelector('.pictures')?.closest('.parameter')?.querySelector('.what-it-does')
      ?.setAttribute('aria-expanded', 'false');
    form.querySelector('.pictures')?.remove();
    open = info.key;
    button.setAttribute('aria-expanded', 'true');
    const strip = document.createElement('div');
    strip.className = 'pictures';
    strip.setAttribute('aria-label', `the tree at three values of ${info.key}`);
    row.append(strip);
    const current = values();
    const ends = [['low end', String(info.min)], ['now', current[info.key]], ['high end', String(info.max)]];
    const figures = ends.map(([what, value]) => {
      const figure = document.createElement('figure');
      const canvas = document.createElement('canvas');
      canvas.width = kWidth;
      canvas.height = kHeight;
      canvas.setAttribute('role', 'img');
      canvas.setAttribute('aria-label', `the tree with ${info.key}=${value}`);
      const caption = document.createElement('figcaption');
      caption.textContent = `${info.key}=${value} (${what}): growing…`;
      figure.append(canvas, caption);
      strip.append(figure);
      return { canvas, caption, value, text: `${info.key}=${value} (${what})` };
    });
    // One after another, in the worker of their own.
    for (const { canvas, caption, value, text } of figures) {
      if (open !== info.key) break;
      await picture(canvas, caption, { ...current, [info.key]: value }, text);
    }
    strip.dataset.done = 'true';
  }

  for (const info of reference) {
    if (info.kind === 'text') continue;
    const row = form.querySelector(`.parameter[data-key="${info.key}"]`);
    if (!row) continue;
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'what-it-does';
    button.textContent = 'what it does';
    button.setAttribute('aria-expanded', 'false');
    button.title = `pictures of the tree at the low end, the value now and the high end of ${info.key}`;
    button.addEventListener('click', () => show(info, row, button));
    row.append(button);
  }
}
