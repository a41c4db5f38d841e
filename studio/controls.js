// One control per parameter, built from the engine's table of parameters:
// a slider beside a text field for numbers, a text field for the rest, each
// named in words and described by its meaning, default and limits. The
// field holds the value text as the parameter file will hold it, so it
// takes the reader's own number syntax ("5.", "5e-1", "$1F"); the slider is
// only a way to set it, and follows what is typed.

// The name a person reads beside each key; the key itself stands below it,
// as the parameter file spells it. A key not listed is named by itself.
const kNames = {
  file: 'Scene file',
  name: 'Tree name',
  startlength: 'Trunk length',
  stoplength: 'Leaf length',
  thickness: 'Thickness',
  maxfactor: 'Shortening, most',
  minfactor: 'Shortening, least',
  random: 'Seed',
  branches: 'Branches',
  maxangle: 'Spread',
  minangle: 'Least angle',
  leafobject: 'Leaf object',
  branchtexture: 'Bark texture',
  leaftexture: 'Leaf texture',
};

export function nameOf(key) {
  return kNames[key] ?? key;
}

// The text a slider position stands for: as many decimals as its step has.
function sliderText(value, step) {
  const decimals = (String(step).split('.')[1] ?? '').length;
  return Number(value).toFixed(decimals);
}

// Where a value text puts the slider: a number as the reader writes one
// (a "$" before hexadecimal digits too), or null where it reads as none.
function sliderNumber(text) {
  const value = text.trim();
  const hex = /^([+-]?)\$([0-9A-Fa-f]+)$/.exec(value);
  if (hex) return (hex[1] === '-' ? -1 : 1) * parseInt(hex[2], 16);
  const number = Number(value);
  return value !== '' && Number.isFinite(number) ? number : null;
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// The key a line of the program's console is about: the first of its words
// that is a key, or whose part before "=" is one (as in `key="value"`).
export function keyOfLine(line, keys) {
  for (const word of line.split(' ')) {
    if (keys.has(word)) return word;
    const at = word.indexOf('=');
    if (at > 0 && keys.has(word.slice(0, at))) return word.slice(0, at);
  }
  return null;
}

// Builds the controls into `form`. onChange(key, text, final) is called on
// every change; final is false while a slider is being dragged. Returns
// { set(values), mark(notes), clear() }.
export function createControls(form, reference, { onChange, onNewSeed }) {
  const fields = new Map(); // key -> { row, text, slider, message, info, aboutId, messageId }

  for (const info of reference) {
    const row = element('div', 'parameter');
    row.dataset.key = info.key;
    const id = `parameter-${info.key}`;
    const aboutId = `about-${info.key}`;
    const messageId = `message-${info.key}`;
    const label = element('label', 'key');
    label.htmlFor = id;
    label.append(element('span', 'name', nameOf(info.key)), element('code', 'raw', info.key));
    const text = element('input', 'value');
    text.id = id;
    text.type = 'text';
    text.spellcheck = false;
    text.autocomplete = 'off';
    text.setAttribute('aria-label', `${nameOf(info.key)} (${info.key})`);
    text.setAttribute('aria-describedby', aboutId);
    row.append(label);

    let slider = null;
    if (info.kind !== 'text') {
      slider = element('input', 'slider');
      slider.type = 'range';
      slider.min = info.min;
      slider.max = info.max;
      slider.step = info.step;
      slider.setAttribute('aria-label', `${nameOf(info.key)} (${info.key}), slider`);
      slider.setAttribute('aria-describedby', aboutId);
      slider.addEventListener('input', () => {
        text.value = sliderText(slider.value, info.step);
        onChange(info.key, text.value, false);
      });
      slider.addEventListener('change', () => onChange(info.key, text.value, true));
      row.append(slider);
    }
    text.addEventListener('input', () => moveSlider(slider, text.value));
    text.addEventListener('change', () => onChange(info.key, text.value, true));
    row.append(text);
    if (info.key === 'random') {
      const roll = element('button', 'new-seed', 'new seed');
      roll.type = 'button';
      roll.addEventListener('click', onNewSeed);
      row.append(roll);
    }

    const about = element('div', 'about');
    about.id = aboutId;
    about.append(element('span', 'meaning', info.meaning));
    about.append(element('span', 'default', `default ${info.default === '' ? '(empty)' : info.default}`));
    if (info.limits) about.append(element('span', 'limits', info.limits));
    // What the program said of this field's value: its own words, one line each.
    const message = element('div', 'message');
    message.id = messageId;
    row.append(about, message);
    form.append(row);
    fields.set(info.key, { row, text, slider, message, info, aboutId, messageId });
  }

  function moveSlider(slider, value) {
    if (!slider) return;
    const number = sliderNumber(value);
    if (number !== null) slider.value = number;
  }

  function unmark(field) {
    field.row.classList.remove('refused', 'warned');
    field.message.textContent = '';
    for (const control of [field.text, field.slider]) {
      if (!control) continue;
      control.removeAttribute('aria-invalid');
      control.setAttribute('aria-describedby', field.aboutId);
    }
  }

  function clear() {
    for (const field of fields.values()) unmark(field);
  }

  return {
    // Shows the values (key -> text); a slider moves where its text reads as
    // a number, and stays where it is otherwise.
    set(values) {
      for (const [key, field] of fields) {
        const value = values[key] ?? field.info.default;
        if (field.text.value !== value) field.text.value = value;
        moveSlider(field.slider, value);
      }
    },
    // What the program said of some fields' values, beside each: notes maps a
    // key to { refused, lines }. A refused value, or one the reader did not
    // take as written, is invalid, and its field is described by the lines
    // first, then by what the field is.
    mark(notes) {
      clear();
      for (const [key, { refused, lines }] of notes) {
        const field = fields.get(key);
        if (!field || lines.length === 0) continue;
        field.row.classList.add(refused ? 'refused' : 'warned');
        field.message.textContent = lines.join('\n');
        for (const control of [field.text, field.slider]) {
          if (!control) continue;
          control.setAttribute('aria-invalid', 'true');
          control.setAttribute('aria-describedby', `${field.messageId} ${field.aboutId}`);
        }
      }
    },
    clear,
    keys: new Set(fields.keys()),
  };
}
