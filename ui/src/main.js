import { createApp } from 'vue';
import { createKitTexts } from './kit/index.js';
import './styles/page.css';
import App from './App.vue';

const kitTexts = createKitTexts('zh-CN');
document.documentElement.lang = kitTexts.locale;
createApp(App).use(kitTexts).mount('#app');
