// One control per parameter, built from the engine's table of parameters:
// a slider beside a text field for numbers, a text field for the rest, each
// with its meaning, default and limits. The field holds the value text as
// the parameter file will hold it, so it takes the reader's own number
// syntax ("5.", "5e-1", "$1F"); the slider is only a way to set it.

// The text a slider position stands for: as many decimals as its step has.
function sliderText(value, step) {
  const decimals = (String(step).split('.')[1] ?? '').length;
  return Number(value).toFixed(decimals);
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Builds the controls into `form`. onChange(key, text, final) is called on
// every change; final is false while a slider is being dragged. Returns
// { set(values), refuse(key, message), clear() }.
export function createControls(form, reference, { onChange, onNewSeed }) {
  const fields = new Map(); // key -> { row, text, slider, message }

  for (const info of reference) {
    const row = element('div', 'parameter');
    row.dataset.key = info.key;
    const id = `parameter-${info.key}`;
    const label = element('label', 'key', info.key);
    label.htmlFor = id;
    const text = element('input', 'value');
    text.id = id;
    text.type = 'text';
    text.spellcheck = false;
    text.autocomplete = 'off';
    text.addEventListener('change', () => onChange(info.key, text.value, true));
    row.append(label);

    let slider = null;
    if (info.kind !== 'text') {
      slider = element('input', 'slider');
      slider.type = 'range';
      slider.min = info.min;
      slider.max = info.max;
      slider.step = info.step;
      slider.setAttribute('aria-label', `${info.key} slider`);
      slider.addEventListener('input', () => {
        text.value = sliderText(slider.value, info.step);
        onChange(info.key, text.value, false);
      });
      slider.addEventListener('change', () => onChange(info.key, text.value, true));
      row.append(slider);
    }
    row.append(text);
    if (info.key === 'random') {
      const roll = element('button', 'new-seed', 'new seed');
      roll.type = 'button';
      roll.addEventListener('click', onNewSeed);
      row.append(roll);
    }

    const about = element('div', 'about');
    about.append(element('span', 'meaning', info.meaning));
    about.append(element('span', 'default', `default ${info.default === '' ? '(empty)' : info.default}`));
    if (info.limits) about.append(element('span', 'limits', info.limits));
    const message = element('div', 'message');
    message.setAttribute('role', 'alert');
    row.append(about, message);
    form.append(row);
    fields.set(info.key, { row, text, slider, message, info });
  }

  function clear() {
    for (const field of fields.values()) {
      field.row.classList.remove('refused');
      field.message.textContent = '';
    }
  }

  return {
    // Shows the values (key -> text); a slider moves where its text reads as
    // a plain number within its range, and stays where it is otherwise.
    set(values) {
      for (const [key, field] of fields) {
        const value = values[key] ?? field.info.default;
        if (field.text.value !== value) field.text.value = value;
        if (field.slider) {
          const number = Number(value);
          if (value.trim() !== '' && Number.isFinite(number)) field.slider.value = number;
        }
      }
    },
    // The program's message for a refused value, beside that value's field.
    refuse(key, message) {
      clear();
      const field = fields.get(key);
      if (!field) return;
      field.row.classList.add('refused');
      field.message.textContent = message;
    },
    clear,
  };
}
