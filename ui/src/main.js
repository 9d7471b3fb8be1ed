import { createApp, h } from 'vue';
import './style.css';

createApp({ render: () => h('h1', 'Kestrova Zandell') }).mount('#app');
