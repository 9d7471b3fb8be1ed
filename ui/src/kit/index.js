// The component kit: WinUI 3 style controls for the front end. See README.md for the API.
import 'virtual:kit-icon-font.css';
import './styles/theme.css';
import './styles/winui.css';

export { createKitTexts, useKitTexts, KIT_TEXTS_KEY } from './texts.js';
export { glyphText } from './glyph.js';
export { default as WButton } from './WButton.vue';
export { default as WComboBox } from './WComboBox.vue';
export { default as WContentDialog } from './WContentDialog.vue';
export { default as WFontIcon } from './WFontIcon.vue';
export { default as WImage } from './WImage.vue';
export { default as WInfoBar } from './WInfoBar.vue';
export { default as WItemsView } from './WItemsView.vue';
export { default as WMenuFlyout } from './WMenuFlyout.vue';
export { default as WNavigationView } from './WNavigationView.vue';
export { default as WPasswordBox } from './WPasswordBox.vue';
export { default as WProgressBar } from './WProgressBar.vue';
export { default as WProgressRing } from './WProgressRing.vue';
export { default as WSettingsCard } from './WSettingsCard.vue';
export { default as WTextBox } from './WTextBox.vue';
export { vToolTip, hideToolTip } from './tool-tip.js';
export { trackKeyboardFocus, hasKeyboardFocus, isTabKey, KEYBOARD_FOCUS_ATTR } from './keyboard-focus.js';
